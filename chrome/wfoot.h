#pragma once
#include <QFrame>
#include <QIcon>

#include "chrome/wslider.h"

class BButton;
class LTime;
class QLabel;
class WGain;
class WRate;

// The control bar over the bottom of the main area while a lesson plays: time, titles,
// seek slider, play/pause, volume, speed and the sidebar button. The main window wires
// its children to the playback controller.
class WFoot : public QFrame
{
    Q_OBJECT
public:
    explicit WFoot(QWidget *parent = nullptr);

    // A lesson has started. chapters stays owned by the caller (the lesson) while it plays.
    void setMedia(int duration, const QString &title, const Chapters *chapters);
    void setPosition(int seconds);
    void setPaused(bool paused);

    BButton *playButton() const { return m_play; }
    BButton *sideButton() const { return m_side; }
    WSlider *seekSlider() const { return m_slider; }
    LTime *timeLabel() const { return m_time; }
    WGain *gain() const { return m_gain; }
    WRate *rate() const { return m_rate; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *chapterLabel() const { return m_chapter; }
    bool dragging() const { return m_dragging; }

    // Titles longer than this many pixels end in an ellipsis.
    static constexpr int kTitleWidth = 300;

private:
    bool m_dragging = false;
    const Chapters *m_chapters = nullptr; // not owned
    const Chapter *m_current = nullptr;   // points into m_chapters
    BButton *m_side;
    BButton *m_play;
    WSlider *m_slider;
    LTime *m_time;
    WRate *m_rate;
    WGain *m_gain;
    QIcon m_playIcon;
    QIcon m_pauseIcon;
    QLabel *m_title;
    QLabel *m_chapter;
};
