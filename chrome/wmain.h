#pragma once
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

#include "chrome/wslider.h"

struct AVFrame;
struct ExamItem;
class BButton;
class MError;
class MExam;
class MImage;
class MLoad;
class MText;
class MVideo;
class WFoot;
class WHead;
class WLogo;

// What the main area needs to know of a lesson that has started.
struct LessonInfo
{
    int duration = 0;                    // whole seconds
    QString title;
    const Chapters *chapters = nullptr;  // owned by the lesson, alive while it plays
    QString picture;                     // picture file name in the course's data folder, may be empty
    QImage cover;                        // the lesson file's own cover picture, null when it has none
};

// The area beside the sidebar: overlapping views (video, loading, image, text, error, logo)
// under the header and footer bars, with the idle logic that hides the chrome.
class WMain : public QWidget
{
    Q_OBJECT
public:
    explicit WMain(QWidget *parent = nullptr);
    ~WMain() override;

    // Activity resets the idle count; the third quiet tick in a row hides the chrome.
    void noteActivity(bool active);
    void hideViews();
    void showIdle();
    // A course opens: its data folder and picture (which may still be on its way); builds the
    // video surface, or builds it again when the video settings changed since it was made.
    void prepareCourse(const QString &dataFolder, const QString &defaultPicture);
    // The download of the picture of the course in dataFolder ended: shown where the area
    // waits for it; a picture of a course no longer open is ignored.
    void coursePictureArrived(const QString &dataFolder);
    void prepareLesson();
    void showLoading(double progress, const QString &text);
    // video size 0 x 0: a lesson without pictures (its own picture is shown instead).
    void mediaStarted(const LessonInfo &lesson, int videoWidth, int videoHeight);
    void mediaStopped();
    // Takes ownership of the frame.
    void paintFrame(AVFrame *frame);
    void showError(int code, int detail = 0, const QString &text = QString());
    void showText(const QString &html);
    void showExam(const std::shared_ptr<ExamItem> &exam);
    void setSidebarOpen(bool open);
    void setSidebarBelow(bool below);

    // The surface rectangle for a video of size video in an area of size area, aspect kept.
    static QRect videoRect(QSize area, QSize video);

    WHead *head() const { return m_head; }
    WFoot *foot() const { return m_foot; }
    WLogo *logo() const { return m_logo; }
    MLoad *loadView() const { return m_load; }
    MImage *imageView() const { return m_image; }
    MError *errorView() const { return m_error; }
    MText *textView() const { return m_text; }
    MExam *examView() const { return m_exam; }
    MVideo *video() const { return m_video; }
    BButton *sideButton() const { return m_sideButton; }
    bool lessonLoaded() const { return m_loaded; }
    // Whether the video surface built now is the painter one (it takes packed RGB pictures
    // that the filter graph has scaled); until the OpenGL surface exists it always is.
    bool painterSurface() const;
    // Makes the top-level window able to show an OpenGL child (see Win's constructor).
    void allowOpenGl();

signals:
    // The video surface was built again; the engine's pictures must suit the new one.
    void surfaceChanged();

public:
    bool idle() const { return m_idle; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void relayout();
    void updateSideIcons();
    void rebuildSurface();
    void showDefaultPicture();

    bool m_built = false;
    bool m_sidebarBelow = false;
    bool m_sidebarOpen = true;
    bool m_gpu = false;
    bool m_loaded = false;
    bool m_loadedVideo = false;    // the lesson loaded has pictures
    bool m_defaultShown = false;   // the image view is asked for the course picture
    bool m_hardware = false;
    int m_videoWidth = 1280;
    int m_videoHeight = 720;
    int m_quality = 0;
    int m_idleTicks = 0;
    bool m_idle = false;
    QString m_defaultPicture;
    QString m_dataFolder;
    MVideo *m_video = nullptr; // owned; its widget is a child of this area
    MLoad *m_load;
    MImage *m_image;
    WHead *m_head;
    WFoot *m_foot;
    MError *m_error;
    MText *m_text;
    MExam *m_exam;
    WLogo *m_logo;
    BButton *m_sideButton;
    QIcon m_sideClosed;
    QIcon m_sideOpen;
    QIcon m_sideOpenBelow;
};
