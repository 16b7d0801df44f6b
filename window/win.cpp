#include "window/win.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QNetworkAccessManager>
#include <QSizeGrip>

namespace {
// Wider than this, the sidebar sits beside the main area.
constexpr int kWideFrom = 650;
constexpr int kSideMaxWidth = 350;
// A transfer with no progress for this long fails as a network error.
constexpr int kTransferTimeoutMs = 60000;
} // namespace

Win::Win()
    : QFrame(nullptr, Qt::FramelessWindowHint)
{
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(352, 199);
    resize(900, 600);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(1);

    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("Body"));
    m_main->setAttribute(Qt::WA_StyledBackground);
    m_grid->addWidget(m_main, 0, 0);

    m_network = new QNetworkAccessManager(this);
    m_network->setTransferTimeout(kTransferTimeoutMs);
    m_network->setAutoDeleteReplies(true);

    m_side = new QWidget(this);
    m_side->setStyleSheet(QStringLiteral("background: #111"));
    m_side->setAttribute(Qt::WA_StyledBackground);
    layoutForWidth();

    m_grip = new QSizeGrip(this);
    m_grip->setFixedSize(16, 16);

    show();
    setCursor(Qt::WaitCursor);
    QApplication::processEvents();

    QPalette palette = QApplication::palette();
    palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
    QApplication::setPalette(palette);

    startTimer(1000, Qt::CoarseTimer);
    setCursor(Qt::ArrowCursor);
}

void Win::layoutForWidth()
{
    const int narrow = width() > kWideFrom ? 0 : 1;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_side->setMaximumWidth(narrow ? QWIDGETSIZE_MAX : kSideMaxWidth);
    m_grid->removeWidget(m_side);
    if (narrow)
        m_grid->addWidget(m_side, 1, 0);
    else
        m_grid->addWidget(m_side, 0, 1);
}

bool Win::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Timer:
        setAttribute(Qt::WA_Mapped);
        return true;
    case QEvent::Resize:
        m_grip->move(width() - m_grip->width(), height() - m_grip->height());
        layoutForWidth();
        return true;
    default:
        return QFrame::event(e);
    }
}
