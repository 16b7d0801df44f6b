/*
 * Builds the control bar as three stacked rows and keeps it in step with playback. setMedia resets
 * everything for a new lesson, then setPosition moves the slider, time and chapter title, and
 * setPaused swaps the play icon. Nothing here controls playback itself. The chapter list is
 * borrowed and m_current points into it, so the list must stay alive and unchanged for as long as
 * positions are reported.
 */
#include "chrome/wfoot.h"

#include "chrome/elide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "chrome/bbutton.h"
#include "chrome/ltime.h"
#include "chrome/wgain.h"

WFoot::WFoot(QWidget *parent)
    : QFrame(parent)
    , m_playIcon(QStringLiteral(":/img/play.svg"))
    , m_pauseIcon(QStringLiteral(":/img/pause.svg"))
{
    setFixedHeight(125);
    setStyleSheet(QStringLiteral("WFoot {background: QLinearGradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgba(0, 0, 0, 0), stop: 1 rgba(0, 0, 0, 0.8));}"));
    // The chrome reads left to right whatever the language of the pages.
    setLayoutDirection(Qt::LeftToRight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    // Takes up the spare height, so the rows sit at the bottom, where the gradient is darkest.
    layout->addStretch();

    auto *row1 = new QHBoxLayout;
    row1->setContentsMargins(10, 0, 10, 5);
    m_time = new LTime(this);
    m_time->setText(QStringLiteral("00:00:00"));
    m_time->setFixedSize(110, 18);
    m_time->setContentsMargins(0, 0, 0, 0);
    m_time->setStyleSheet(QStringLiteral("font-size: 14px"));
    row1->addWidget(m_time, 0, Qt::AlignBottom);
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("QLabel {font-size: 17px; font-weight: bold}"));
    titles->addWidget(m_title);
    m_chapter = new QLabel(this);
    m_chapter->setStyleSheet(QStringLiteral("QLabel {font-size: 13px; font-weight: bold}"));
    m_chapter->hide();
    titles->addWidget(m_chapter);
    row1->addLayout(titles);
    layout->addLayout(row1);

    m_slider = new WSlider(0, 0, 0, this);
    // Without tracking, a drag emits valueChanged only on release, not for each pixel passed.
    m_slider->setTracking(false);
    m_slider->setAvailable(0);
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_dragging = false; });
    layout->addWidget(m_slider);

    auto *row3 = new QHBoxLayout;
    row3->setContentsMargins(0, 0, 0, 0);
    row3->setSpacing(0);
    m_play = new BButton(QStringLiteral("play"), tr("Play/Pause"), 20, 42, 42, 14, this);
    row3->addWidget(m_play);
    m_gain = new WGain(this);
    row3->addWidget(m_gain);
    row3->addStretch();
    m_rate = new WRate(14, this);
    row3->addWidget(m_rate);
    row3->addSpacing(5);
    m_side = new BButton(QStringLiteral("side_on"), tr("Open Sidebar"), 22, 42, 42, 14, this);
    row3->addWidget(m_side);
    layout->addLayout(row3);
}

void WFoot::setMedia(int duration, const QString &title, const Chapters *chapters)
{
    // The icon shows what a click would do, so a lesson that starts playing gets the pause icon.
    m_play->setIcon(m_pauseIcon);
    {
        // Keeps the reset from emitting valueChanged, which a listener could not tell from a seek
        // by the user.
        const QSignalBlocker block(m_slider);
        m_slider->setMaximum(duration);
        m_slider->setValue(0);
        m_slider->setAvailable(0);
        m_slider->setChapters(chapters);
        m_slider->setCovered({});
    }
    setElidedText(m_title, title, kTitleWidth);
    m_chapter->hide();
    m_current = nullptr;
    m_time->setDuration(duration);
    m_chapters = chapters;
}

void WFoot::setPosition(int seconds)
{
    // During a drag the handle stays under the mouse; the time label still follows playback.
    if (!m_dragging) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(seconds);
    }
    m_time->setPosition(seconds);

    if (!m_chapters || m_chapters->isEmpty())
        return;
    const Chapter *found = nullptr;
    // Relies on chapters sorted by time: the last one starting at or before seconds wins. With
    // starts 0, 60 and 120, second 75 stops at 120 and keeps 60.
    for (const Chapter &chapter : *m_chapters) {
        if (chapter.time > seconds)
            break;
        found = &chapter;
    }
    // The position lies before the first chapter.
    if (!found) {
        m_chapter->hide();
        m_current = nullptr;
        return;
    }
    // Compares addresses, so the title is measured and cut only when the chapter changes.
    if (found != m_current) {
        setElidedText(m_chapter, found->name, kTitleWidth);
        m_chapter->show();
    }
    m_current = found;
}

void WFoot::setPaused(bool paused)
{
    m_play->setIcon(paused ? m_playIcon : m_pauseIcon);
}
