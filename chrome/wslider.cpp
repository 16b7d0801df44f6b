/*
 * Paints a slider's track by hand and keeps mouse input inside the part that can be played. The
 * setters and the flash timer change a few fields and ask for a repaint; paintEvent turns those
 * fields into pixels and leaves the handle to the style. Painting and the mouse handlers share the
 * fraction m_available, so the part drawn as available is also the part that takes a press.
 */
#include "chrome/wslider.h"

#include "chrome/elide.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <cmath>

namespace {
// Pixel and unit values round to the nearest integer, halves away from zero.
int roundi(double v) { return static_cast<int>(std::lround(v)); }
// The flash: lit, dark, lit, dark, each this long.
constexpr int kFlashTicks = 4;
constexpr int kFlashTickMs = 150;
} // namespace

// QSlider asks its style which buttons move the handle straight to the pointer; other hints keep
// the base style's answer.
int SClickable::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

WSlider::WSlider(int minimum, int maximum, int value, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The range goes in before the value because QSlider cuts a value to its current range: under
    // the default 0 to 99, a value of 500 set first would become 99.
    setMinimum(minimum);
    setMaximum(maximum);
    setValue(value);
    // The proxy follows the application style; parenting it here frees it with the slider.
    auto *style = new SClickable;
    style->setParent(this);
    setStyle(style);
}

void WSlider::setAvailable(int units)
{
    // The fraction is taken against the maximum of this moment; a later change of maximum leaves
    // it as it was until the next call.
    m_available = maximum() != 0 ? double(units) / maximum() : 0.0;
    update();
}

void WSlider::flashAvailable()
{
    if (!m_flashTimer) {
        m_flashTimer = new QTimer(this);
        m_flashTimer->setInterval(kFlashTickMs);
        connect(m_flashTimer, &QTimer::timeout, this, [this] {
            if (--m_flashTicks <= 0)
                m_flashTimer->stop();
            update();
        });
    }
    // A call during a flash starts the count again rather than adding to it.
    m_flashTicks = kFlashTicks;
    m_flashTimer->start();
    update();
}

void WSlider::setChapters(const Chapters *chapters)
{
    m_chapters = chapters;
    update();
}

void WSlider::setCovered(const QVector<QPair<int, int>> &stretches)
{
    if (stretches == m_covered)
        return;
    m_covered = stretches;
    update();
}

void WSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    const int w = width();
    const int y = height() / 2 - 1;
    const int avail = roundi(w * m_available);
    const double scale = maximum() < 2 ? double(w) : double(w) / maximum();
    const int played = roundi(value() * scale);

    // Counts 4 and 2 are lit, 3 and 1 are not; at 0 the timer stops and the last repaint shows the
    // plain colours.
    const bool lit = m_flashTicks > 0 && m_flashTicks % 2 == 0;
    // One stretch of track: not-available colour, then available, then played over it.
    auto segment = [&](int a, int length) {
        p.fillRect(QRect(a, y, length, 2), m_track);
        const int av = qMax(0, qMin(length, avail - a));
        if (av > 0 && lit)
            p.fillRect(QRect(a, y - 1, av, 4), m_flashColor);
        else if (av > 0)
            p.fillRect(QRect(a, y, av, 2), m_availableColor);
        const int pl = qMax(0, qMin(length, played - a));
        if (pl > 0)
            p.fillRect(QRect(a, y, pl, 2), m_played);
    };

    // With w 200 and maximum 100 the scale is 2: a chapter at 30 gives b = 60, so the first
    // segment fills pixels 0 to 58 and the next starts at 61.
    int a = 0;
    if (m_chapters) {
        for (const Chapter &chapter : *m_chapters) {
            const int b = roundi(chapter.time * scale);
            if (b - a - 1 > 0)
                segment(a, b - a - 1);
            a = b + 1; // pixels b - 1 and b stay empty: the gap
        }
    }
    if (w - a > 0)
        segment(a, w - a);

    // One row of gap under the track, then the band; cut at the slider's end.
    for (const auto &stretch : m_covered) {
        const int from = qMax(0, roundi(stretch.first * scale));
        const int to = qMin(w, roundi(stretch.second * scale));
        if (to > from)
            p.fillRect(QRect(from, y + 3, to - from, 2), coveredColor());
    }

    // Naming the handle alone keeps the style from drawing its own groove over the track painted
    // above.
    option.subControls = QStyle::SC_SliderHandle;
    option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
}

void WSlider::mousePressEvent(QMouseEvent *e)
{
    const int x = roundi(e->localPos().x());
    // With width 200 and fraction 0.5, x = 99 is taken and x = 100 is not; an ignored press goes
    // on to the parent widget.
    if (width() * m_available > x)
        QSlider::mousePressEvent(e);
    else
        e->ignore();
}

void WSlider::mouseMoveEvent(QMouseEvent *e)
{
    const int x = roundi(e->localPos().x());
    const double c = width() * m_available;
    if (x > c) {
        // A drag stops where the available part ends.
        const QPointF local(c, 0);
        QMouseEvent clamped(e->type(), local, mapToGlobal(local.toPoint()), e->button(), e->buttons(), e->modifiers());
        QSlider::mouseMoveEvent(&clamped);
        return;
    }
    QSlider::mouseMoveEvent(e);
}

const Chapter *WSlider::chapterAt(int x) const
{
    if (!m_chapters)
        return nullptr;
    const Chapter *last = nullptr;
    for (const Chapter &chapter : *m_chapters) {
        const int start = maximum() != 0 ? roundi((width() - 2) * double(chapter.time) / maximum()) : 0;
        // Stopping at the first later start relies on the list being in ascending order of time.
        if (x < start)
            break;
        last = &chapter;
    }
    return last;
}

bool WSlider::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && m_chapters && !m_chapters->isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(e);
        // A single space clears a tooltip that is showing.
        QToolTip::showText(help->globalPos(), QStringLiteral(" "), this);
        if (const Chapter *chapter = chapterAt(help->pos().x()))
            QToolTip::showText(help->globalPos(), plainToolTip(chapter->name), this);
        return true;
    }
    return QSlider::event(e);
}
