#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>

#include "core/companion.h"
#include "player/seekmode.h"
#include "core/exam.h"
#include "core/programparts.h"
#include "library/coursehost.h"

class CourseOpener;
class Engine;
class LessonSession;
class MediaKeys;
class Outbox;
class PictureFetcher;
class QNetworkReply;
struct CourseOpening;
struct ContentItem;
struct ExamItem;
struct LessonItem;
class QGridLayout;
class QKeyEvent;
class QNetworkAccessManager;
class QSizeGrip;
class WMain;
class WSide;
struct AVFrame;
struct LessonInfo;

// What the window is built from: the program's parts, which it takes over, and how to build
// the playback engine (the window starts it, and takes it down after the event loop).
struct WinParts
{
    ProgramParts program;
    std::function<std::unique_ptr<Engine>()> makeEngine;
};

// The program's only top-level window: frameless, the main area beside or above the
// sidebar, window modes, keyboard and mouse shortcuts, closing, and the update check.
class Win : public QFrame, public CourseHost, public ExamHost
{
    Q_OBJECT
public:
    explicit Win(WinParts parts);
    ~Win() override;

    QNetworkAccessManager *network() const override { return m_network; }
    WMain *mainArea() const { return m_main; }
    WSide *side() const { return m_side; }
    MediaKeys *mediaKeys() const { return m_keys; }
    // Records for the application server, kept until they are delivered.
    Outbox *outbox() const { return m_outbox; }

    // Places the sidebar beside the main area when wider than 650 pixels, below it otherwise.
    void layoutForWidth();
    bool sidebarBelow() const { return m_narrow == 1; }
    void toggleSidebar();
    void toggleTopmost();
    bool topmost() const { return m_topmost; }

    // Leaves the open course for the course list; a code other than 0 is shown as an error.
    void closeCourse(int code, int detail = 0, const QString &text = QString()) override;
    // Asks the download server whether a newer program exists.
    void checkForUpdate();
    // A quit signal (logout, shutdown, Ctrl+C): an attempt that runs ends as "End Exam" ends
    // it, then the window closes as its close button does.
    void quitRequested();
    // What an update-check answer ("min-latest") asks for: 0 nothing, 1 a newer version, 550 required.
    static int updateCode(const QByteArray &body);
    void applyUpdateAnswer(const QByteArray &body);

    // Exams of the open course (win_exam.cpp). An attempt is running (closing, leaving the
    // course and opening another item are refused then); it has then told the user so.
    bool examActive() override;
    void openExam(const std::shared_ptr<ExamItem> &exam);
    void requestExamCheck(const QByteArray &examId, std::function<void(int error, int wait)> done) override;
    void recordExamResult(const std::shared_ptr<ExamItem> &exam, const QByteArray &record) override;

    // Opening a course: the course opener refreshes it from the application server, then the
    // window shows the course page or the refusal (win_course.cpp).
    void openCourse(const QByteArray &lid, const QByteArray &cid) override;
    // The courses page's "continue": opens the course, then plays the lesson from its stored
    // position less the smart rewind (win_companion.cpp).
    void continueLesson(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid) override;
    // Backspace: between 1.0x and the speed stored for the open course.
    void toggleCourseSpeed();
    // The notice of an offline opening offers this: the open course is refreshed again.
    void refreshOpenCourse();
    void finishOpening(int code, int detail, const QString &text);
    PictureFetcher *pictures() const { return m_pictures; }

    // Items of the open course and the bookkeeping of a playing lesson (win_lesson.cpp).
    void openItem(const std::shared_ptr<ContentItem> &item) override;
    void confirmRemoveFile(QWidget *parent, const std::shared_ptr<LessonItem> &lesson) override;
    // The error view's "Redownload": after "Confirm" the files go, then the lesson opens
    // again and downloads anew; "Cancel" changes nothing.
    void confirmRedownload(const std::shared_ptr<LessonItem> &lesson);
    void addToDownloads(const std::shared_ptr<LessonItem> &lesson, int variant) override;
    // The night download queue around playback and file removal (win_downloads.cpp): it
    // pauses while a lesson plays, lets go of the lesson's file first, and goes on once the
    // last lesson job has stopped.
    void suspendDownloadsFor(const LessonItem &lesson);
    void resumeDownloads();
    void releaseDownloadFiles(const LessonItem &lesson);
    void showLogo() override;
    QByteArray courseLid() const override { return m_courseOpen ? m_lid : QByteArray(); }
    QByteArray courseCid() const override { return m_courseOpen ? m_cid : QByteArray(); }
    std::shared_ptr<ContentItem> currentItem() const { return m_current; }
    std::shared_ptr<LessonItem> lastLesson() const { return m_lastLesson; }
    // A lesson's life from the click to the server (job ids, resume positions, watch records).
    LessonSession *session() const { return m_session; }

    // The open course (set by the course opening).
    bool courseOpen() const { return m_courseOpen; }
    void setCourse(const QByteArray &lid, const QByteArray &cid, const QDir &folder);
    void setCourseOpen(bool open) { m_courseOpen = open; }
    QByteArray lid() const { return m_lid; }
    QByteArray cid() const { return m_cid; }
    QDir courseFolder() const { return m_courseFolder; }
    // The course's page on the support web site.
    QString courseSupportUrl() const;

    // What the playback controller reports, shown by the window's chrome.
    void lessonStarting();
    void lessonStarted(const LessonInfo &lesson, int width, int height);
    void lessonPaused(bool paused);
    void lessonPlaying(int second, bool jumped);
    void lessonStopped();
    // Paints what changed at once, laid out, without turning the event loop: a nested loop
    // here would deliver clicks, replies and deletions into the middle of the caller (a
    // button's own signal, a reply's), which is where crashes of that kind are born.
    void paintNow();

    // The playback controller, once it is created (null without one).
    Engine *engine() const { return m_engine; }

    // The desktop around the window (win_desktop.cpp). The open course as the desktop's media
    // controls show it: its title, and its picture (a file name in its data folder).
    void setMediaCourse(const QString &title, const QString &dataFolder, const QString &picture);
    // The key table's key for a key press: the key itself, or, when that is none of the table's
    // keys (another keyboard layout), the table key at the same place on the keyboard.
    static int tableKey(const QKeyEvent &e);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    bool keyPress(int key);
    void toggleFullScreen();
    void stepVolume(int delta);
    void connectChrome();
    void connectErrorView();
    void connectExamView();
    void connectLessonSignals();
    // The student's record around a lesson (win_companion.cpp): the band of what was heard,
    // the speed per course, the rewind after a long pause, the course page's marks.
    void connectCompanion();
    void companionStarted(const std::shared_ptr<LessonItem> &lesson);
    void companionPaused(bool paused);
    void companionStopped();
    void updateBand();
    void openContinuedLesson();
    void courseOpened(const CourseOpening &opening);
    void setItemCurrent(const std::shared_ptr<ContentItem> &item, bool current);
    void removeLessonFiles(const std::shared_ptr<LessonItem> &lesson);
    // The controller seam: every call the window makes into playback goes through these;
    // without a controller they do nothing.
    void createDecoder();
    void deleteDecoder();
    bool setPlaying(int mode);
    void seek(int second, SeekMode mode);
    int position() const;
    void setVolume(double gain);
    void setSpeed(double speed);
    void setVideoSize(QSize size);
    void stopPlayback(bool wait, bool quitting);
    void playPauseKey();
    QSize deviceSize(QSize size) const;
    void connectMediaKeys();
    // A key pressed while a child of the window has the focus: the key table's keys are the
    // window's, except where the child has a use for the key itself.
    bool childKeyPress(QObject *receiver, QKeyEvent *e);
    // Whether the focused widget does something with this table key: fields that take text,
    // switches and options, drop-down boxes (Space, Up, Down), sliders and lists (the arrows;
    // lists Space too), and pages that can scroll in the arrow's direction.
    static bool widgetUsesKey(const QWidget *widget, int key);
    void desktopLessonStarted(const LessonInfo &lesson, bool video);
    void desktopLessonPaused(bool paused);
    void desktopLessonStopped();
    // Keeps the system awake while a lesson plays, and the display too while that lesson's
    // pictures are in a visible window.
    void updateKeepAwake();

    QGridLayout *m_grid;
    WMain *m_main;
    WSide *m_side;
    QSizeGrip *m_grip;
    QNetworkAccessManager *m_network;
    MediaKeys *m_keys;
    Outbox *m_outbox;
    CourseOpener *m_opener;
    std::function<std::unique_ptr<Engine>()> m_makeEngine; // what createDecoder builds, each time

    Engine *m_engine = nullptr; // owned; lives as long as the window
    LessonSession *m_session = nullptr;
    bool m_courseOpen = false;
    bool m_topmost = false;
    bool m_dragging = false;
    QPoint m_anchor;
    int m_narrow = -1; // -1 before the first layout, 1 narrow, 0 wide
    QByteArray m_lid;
    QByteArray m_cid;
    QDir m_courseFolder;
    int m_position = 0; // last second the controller reported
    // The cover the engine found in the lesson it is starting (null: none); it comes between
    // the lesson's Starting and Started.
    QImage m_lessonCover;

    PictureFetcher *m_pictures = nullptr;
    // Lesson state: the item shown now, the lesson most recently opened (kept after it stops),
    // and the gating exam of the item last asked for (or the exam last opened).
    std::shared_ptr<ContentItem> m_current;
    std::shared_ptr<LessonItem> m_lastLesson;
    std::shared_ptr<ExamItem> m_gate;
    // What the desktop is told (win_desktop.cpp).
    bool m_lessonPlaying = false;
    bool m_lessonVideo = false;
    QString m_mediaCourse;  // course title
    QString m_mediaPicture; // course picture path, empty without a safe name
    // The student's record (win_companion.cpp).
    QByteArray m_continueMid;      // the lesson "continue" plays once its course is open
    bool m_playFromStored = false; // the next openItem plays from the stored position
    bool m_settingSpeed = false;   // the speed changes by restore or toggle, not by choice
    QDateTime m_pausedAt;          // when the playing lesson was paused, invalid when it plays
    Coverage m_bandBase;           // the stored coverage of the playing lesson at its start
    bool m_bandOn = false;
};
