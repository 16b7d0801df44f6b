/*
 * Implements two hover controls that widen to reveal a slider and shrink back when the mouse
 * leaves. The slider holds the value in both: step() and the mute button only set it, and in the
 * volume control its valueChanged then redraws the speaker icon from the SVG text.
 */
#include "chrome/wgain.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

#include "chrome/bbutton.h"
#include "chrome/svgiconengine.h"
#include "chrome/wslider.h"

namespace {
// Collapsed, a control is as wide as its button or label; under the mouse it makes room for the slider.
constexpr int kGainCollapsed = 42;
constexpr int kRateCollapsed = 33;
constexpr int kExpanded = 140;
// Muting always comes back to the neutral level, not to the previous one.
constexpr int kUnmuted = 50;
} // namespace

WGain::WGain(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kGainCollapsed, kGainCollapsed);
    QFile file(QStringLiteral(":/img/volume.svg"));
    if (file.open(QIODevice::ReadOnly))
        m_svg = file.readAll();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_button = new BButton(QStringLiteral("volume"), tr("Mute/Unmute"), 24, 42, 42, 14, this);
    layout->addWidget(m_button);
    m_slider = new WSlider(0, 100, 50, this);
    m_slider->setFixedHeight(28);
    m_slider->hide();
    layout->addWidget(m_slider, 0, Qt::AlignTop);

    connect(m_button, &QPushButton::clicked, this, [this] {
        // From 80 a click gives 0, and the next click gives 50.
        m_slider->setValue(m_slider->value() <= 0 ? kUnmuted : 0);
    });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        m_button->setIcon(QIcon(new SVGIconEngine(iconText(m_svg, v))));
    });
}

QByteArray WGain::iconText(const QByteArray &svg, int v)
{
    // At v = 25 the opacities are 0.5 and -0.5, at v = 75 they are 1.5 and 0.5.
    const QByteArray a = QByteArray::number(v / 50.0, 'g', 6);
    const QByteArray b = QByteArray::number((v - 50) / 50.0, 'g', 6);
    QByteArray text = svg;
    text.replace("opacity: 1;", "opacity: " + a + ";");
    // At v = 0 the line above has just written an opacity of 0, so this one turns that into -1 as
    // well, which is still drawn as invisible.
    text.replace("opacity: 0;", "opacity: " + b + ";");
    return text;
}

void WGain::step(int delta, bool relative)
{
    m_slider->setValue(relative ? m_slider->value() + delta : delta);
}

void WGain::enterEvent(QEvent *e)
{
    // The width grows first so the layout has room for the slider when it appears; leaveEvent()
    // undoes both in reverse order.
    setFixedWidth(kExpanded);
    m_slider->show();
    QWidget::enterEvent(e);
}

void WGain::leaveEvent(QEvent *e)
{
    m_slider->hide();
    setFixedWidth(kGainCollapsed);
    QWidget::leaveEvent(e);
}

WRate::WRate(int bottomMargin, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kRateCollapsed, 40);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, bottomMargin);
    // Start value 5 is speed (5 + 5) / 10 = 1.0, which must agree with the label's initial text.
    m_slider = new WSlider(0, 15, 5, this);
    m_slider->hide();
    layout->addWidget(m_slider);
    m_label = new QLabel(QStringLiteral("1.0x"), this);
    m_label->setStyleSheet(QStringLiteral("background: #DDD; color: #111; border-radius: 3px; font-size: 12px; font-weight: bold"));
    m_label->setContentsMargins(4, 2, 4, 2);
    m_label->setFixedSize(33, 16);
    layout->addWidget(m_label);
}

QString WRate::speedText(int v)
{
    return QString::asprintf("%01.1fx", speedFor(v));
}

void WRate::step(int delta, bool relative)
{
    // The slider limits the result to 0..15: a relative step of 3 from 14 ends at 15, which is
    // 2.0x.
    m_slider->setValue(relative ? m_slider->value() + delta : delta);
}

void WRate::enterEvent(QEvent *e)
{
    setFixedWidth(kExpanded);
    m_slider->show();
    QWidget::enterEvent(e);
}

void WRate::leaveEvent(QEvent *e)
{
    m_slider->hide();
    setFixedWidth(kRateCollapsed);
    QWidget::leaveEvent(e);
}
