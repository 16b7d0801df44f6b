#pragma once
#include "core/chapter.h"
#include <QList>
#include <QProxyStyle>
#include <QSlider>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QPair>


// Lets a left click put the handle straight under the pointer instead of paging.
class SClickable : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

// The program's horizontal slider: a 2-pixel track in three colours (not available,
// available, played), chapter gaps with the chapter title as tooltip, and no clicks or
// drags past the available part.
class WSlider : public QSlider
{
    Q_OBJECT
public:
    WSlider(int minimum, int maximum, int value, QWidget *parent = nullptr);

    // units that can be played; the available fraction is units / maximum (0 with maximum 0).
    void setAvailable(int units);
    double availableFraction() const { return m_available; }
    // The list stays owned by the caller, who keeps it alive while it is set; null for none.
    void setChapters(const Chapters *chapters);
    const Chapters *chapters() const { return m_chapters; }

    // Stretches [from, to) in slider units drawn as a thin band just below the track (the
    // track's own rows are left as they are); empty for none.
    void setCovered(const QVector<QPair<int, int>> &stretches);
    const QVector<QPair<int, int>> &covered() const { return m_covered; }
    static QColor coveredColor() { return QColor(0x33, 0xCC, 0x99); }

    // Chapter whose title the tooltip shows at x, or null (before the first chapter).
    const Chapter *chapterAt(int x) const;

    // Blinks the available part, brighter and thicker, a few times: the sign that a jump
    // asked for lies beyond it.
    void flashAvailable();
    bool flashing() const { return m_flashTicks > 0; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    bool event(QEvent *e) override;

private:
    const Chapters *m_chapters = nullptr; // not owned
    QColor m_track{0x55, 0x55, 0x55};
    QColor m_availableColor{0xCC, 0xCC, 0xCC};
    QColor m_played{0x88, 0x22, 0xFF};
    QColor m_flashColor{0xFF, 0xFF, 0xFF};
    double m_available = 1.0;
    // Ticks of the flash still to come; the available part is lit on the even ones.
    int m_flashTicks = 0;
    QTimer *m_flashTimer = nullptr; // made with the first flash
    QVector<QPair<int, int>> m_covered;
};
