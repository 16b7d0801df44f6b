/*
 * Draws a spinning ring with a percentage inside, and a loading view that sets the ring above a
 * message and a help button. The view hands its fraction to the ring, which starts an endless
 * animation; each tick stores the phase and requests a repaint, and the paint derives the arc from
 * that phase. A fraction of 1 or more stops and hides both. Both start hidden until a progress
 * call below 1.
 */
#include "views/mload.h"

#include "views/centrebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

#include "core/urls.h"
#include "platform/platform.h"

namespace {
// One loop of the ring: the arc grows for a second and shrinks for a second.
constexpr int kLoopMs = 2000;
} // namespace

WLoad::WLoad(QWidget *parent, int diameter, int penWidth, int fontSize, const QColor &ring,
             std::optional<QColor> background)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_pen(penWidth)
    , m_fontSize(fontSize)
    , m_ring(ring)
    , m_background(background)
{
    hide();
    // The pen is centred on the circle, so half its width lies outside on each side: a diameter of
    // 80 and a pen of 9 give 91, with 2 pixels to spare.
    const int side = diameter + penWidth + 2;
    setFixedSize(side, side);
    m_ringRect = QRect(0, 0, side, side);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(2.0);
    m_animation->setDuration(kLoopMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_phase = value.toDouble();
        m_ringRect.moveCenter(rect().center());
        update(m_ringRect);
    });
}

void WLoad::setProgress(double fraction)
{
    if (fraction >= 1) {
        stop();
        return;
    }
    // While the ring turns, a new fraction changes only the number; the loop runs on.
    m_progress = fraction;
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
    show();
    update();
}

void WLoad::stop()
{
    m_animation->stop();
    hide();
}

bool WLoad::spinning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QString WLoad::percentText() const
{
    if (m_progress <= 0)
        return QString();
    // Rounded to the nearest: 0.426 gives 43%, and 0.004 still gives 0%.
    return QString::number(std::lround(m_progress * 100)) + QLatin1Char('%');
}

void WLoad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    if (m_background)
        p.fillRect(rect(), *m_background);
    p.setPen(QPen(QBrush(m_ring), m_pen, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double phase = m_phase;
    // In degrees, c is the arc's tail and s its length. Up to phase 1 the tail moves 225 while the
    // length grows from 45 to 315; then the tail moves 495 and the length shrinks back. c ends at
    // 720, two whole turns.
    const double c = phase <= 1 ? 225 * phase : 225 + 495 * (phase - 1);
    const double s = phase <= 1 ? 45 + 270 * phase : 315 - 270 * (phase - 1);
    const int t = m_animation->currentTime();
    // drawArc counts sixteenths of a degree counter-clockwise, so the minus signs turn the ring
    // clockwise. At phase 0.5, t is 500: start -250 - 1800 = -2050, span -2880, half a circle.
    p.drawArc(QRect((w - m_diameter) / 2, (h - m_diameter) / 2, m_diameter, m_diameter),
              -(t / 2) - static_cast<int>(std::floor(16 * c)), static_cast<int>(std::floor(-16 * s)));
    const QString percent = percentText();
    if (!percent.isEmpty()) {
        p.setPen(QPen(QBrush(QColor(0xFF, 0xFF, 0xFF)), m_pen));
        QFont font = p.font();
        font.setPixelSize(m_fontSize);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.drawText(rect(), Qt::AlignCenter, percent);
    }
}

MLoad::MLoad(QWidget *parent)
    : QFrame(parent)
{
    auto *layout = centreBox(this);
    QWidget *box = layout->parentWidget();
    layout->addStretch(1);
    m_spinner = new WLoad(box, 80, 9, 14, QColor(0x77, 0x22, 0xEE));
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_message = new QLabel(box);
    m_message->setStyleSheet(QStringLiteral("font-size: 14px"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true); // a long server name must not widen the box past the area
    m_message->hide();
    layout->addWidget(m_message, 0, Qt::AlignCenter);
    m_help = new QPushButton(tr("Network Help"), box);
    m_help->setCursor(Qt::PointingHandCursor);
    m_help->hide();
    layout->addWidget(m_help);
    layout->addStretch(1);

    // The address is built at the click, not when the view is made.
    connect(m_help, &QPushButton::clicked, this, [] { Platform::openWebUrl(QUrl(supportUrl() + QStringLiteral("player/"))); });
    hide();
}

void MLoad::setProgress(double fraction, const QString &text)
{
    if (fraction >= 1) {
        m_spinner->stop();
        hide();
        return;
    }
    m_spinner->setProgress(fraction);
    m_message->setText(text);
    // Without a text the ring stands alone; the help button comes only with a message.
    m_message->setVisible(!text.isEmpty());
    m_help->setVisible(!text.isEmpty());
    show();
}

void MLoad::hideLoad()
{
    m_spinner->stop();
    hide();
}
