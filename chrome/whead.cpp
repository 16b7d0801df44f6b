/*
 * Builds the window's header bar and the start screen. The header creates its buttons once; later
 * calls only swap the pin icon or show and hide buttons from the state passed in, without storing
 * it. The start screen is filled entirely in its constructor.
 */
#include "chrome/whead.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "chrome/bbutton.h"

WHead::WHead(QWidget *parent)
    : QFrame(parent)
    , m_pinOff(QStringLiteral(":/img/pin.svg"))
    , m_pinOn(QStringLiteral(":/img/pin_on.svg"))
{
    // The style sheet selects this name, so the gradient stays on the bar and isn't repeated by
    // its child widgets.
    setObjectName(QStringLiteral("HEAD"));
    setStyleSheet(QStringLiteral("#HEAD {background: QLinearGradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(0, 0, 0, 0.8), stop: 1 rgba(0, 0, 0, 0));}"));
    setFixedHeight(70);
    // The chrome reads left to right whatever the language of the pages.
    setLayoutDirection(Qt::LeftToRight);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    // Of the 70 pixels of height, 15 above and 23 below leave 32, the size of the product icon.
    layout->setContentsMargins(18, 15, 15, 23);

    m_product = new QPushButton(QStringLiteral("Veltorin"), this);
    m_product->setFocusPolicy(Qt::NoFocus);
    m_product->setIcon(QIcon(QStringLiteral(":/img/icon.svg")));
    m_product->setIconSize(QSize(32, 32));
    m_product->setFlat(true);
    m_product->setStyleSheet(QStringLiteral("color: #FFF; font-weight: bold; font-size: 16px; margin-right:5px;"));
    m_product->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_product);
    layout->addStretch();

    // Each call appends to the layout, so the order of the calls below is the order of the buttons
    // from left to right.
    auto button = [&](const char *name, const QString &tip) {
        auto *b = new BButton(QString::fromLatin1(name), tip, 16, 26, 26, 0, this);
        layout->addWidget(b);
        return b;
    };
    m_pin = button("pin", tr("Always on Top"));
    m_min = button("min", tr("Minimize"));
    m_max = button("max", tr("Maximize"));
    m_norm = button("norm", tr("Normalize"));
    m_full = button("full", tr("Full Screen"));
    m_close = button("close", tr("Exit"));
    m_norm->hide();
}

void WHead::setPinned(bool on)
{
    m_pin->setIcon(on ? m_pinOn : m_pinOff);
}

void WHead::updateButtons(bool maximised, bool fullScreen)
{
    // A window both maximised and full screen shows only restore of these three; one that is just
    // maximised shows restore and full screen.
    m_norm->setVisible(maximised || fullScreen);
    m_max->setVisible(!maximised);
    m_full->setVisible(!fullScreen);
}

WLogo::WLogo(QWidget *parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background: #000"));
    // A plain QWidget subclass doesn't paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();

    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/img/icon.svg")).pixmap(110, 110));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto *name = new QLabel(QStringLiteral("Veltorin"), this);
    name->setAlignment(Qt::AlignCenter);
    name->setFixedHeight(32);
    name->setStyleSheet(QStringLiteral("font-size: 32px; font-weight:bold; height: 5px"));
    layout->addWidget(name);

    // The version is read once here, so the application must have set it before this widget is
    // made.
    auto *version = new QLabel(QStringLiteral("Version ") + QCoreApplication::applicationVersion(), this);
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QStringLiteral("font-size: 15px"));
    layout->addWidget(version);
    layout->addStretch();
}
