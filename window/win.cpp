#include "window/win.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include "core/config.h"
#include "core/courseopener.h"
#include "core/downloadqueue.h"
#include "core/errors.h"
#include "core/urls.h"
#include "chrome/bbutton.h"
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/whead.h"
#include "chrome/wmain.h"
#include "platform/mediakeys.h"
#include "platform/platform.h"
#include "views/merror.h"
#include "core/lessonsession.h"
#include "core/requests.h"
#include "core/course.h"
#include "library/wside.h"
#include "core/pictures.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// Wider than this, the sidebar sits beside the main area.
constexpr int kWideFrom = 650;
constexpr int kSideMaxWidth = 350;
// The activity tick that hides the chrome and the cursor of an idle window.
constexpr int kTickMs = 1000;
// Ten-second jumps of the arrow keys and the mouse's back and forward buttons.
constexpr int kJumpSeconds = 10;
// Jumping back lands on the keyframe before the target.
constexpr SeekMode kSeekBackward = SeekMode::Back;
constexpr SeekMode kSeekForward = SeekMode::Forward;
constexpr int kGripSize = 16;
// Quitting waits this long at most for the records just queued to reach the server; those
// still under way then wait in the outbox for the next start.
constexpr int kQuitGraceMs = 3000;

// A part handed in becomes the window's child, deleted with it.
template <class T>
T *adopt(std::unique_ptr<T> &part, QObject *owner)
{
    T *taken = part.release();
    taken->setParent(owner);
    return taken;
}
} // namespace

Win::Win(WinParts parts)
    : QFrame(nullptr, Qt::FramelessWindowHint)
    , m_makeEngine(std::move(parts.makeEngine))
{
    ProgramParts &program = parts.program;
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(352, 199);
    resize(900, 600);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(1);
    m_main = new WMain(this);
    m_grid->addWidget(m_main, 0, 0);

    m_network = adopt(program.network, this);
    m_pictures = adopt(program.pictures, this);
    m_side = new WSide(this, this);
    layoutForWidth();

    m_grip = new QSizeGrip(this);
    m_grip->setFixedSize(kGripSize, kGripSize);

    // Qt gives every window an OpenGL-capable surface by default, which loads the graphics
    // driver (tens of megabytes) even when nothing draws with OpenGL. While lessons are drawn
    // by the painter, windows (this one, dialogs, pop-ups) are plain raster ones; the GPU
    // surface makes this one OpenGL-capable when it is first built (WMain::allowOpenGl).
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, !program.config->vgpu.load());
    show();
    setCursor(Qt::WaitCursor);
    QApplication::processEvents();

    QPalette palette = QApplication::palette();
    palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
    QApplication::setPalette(palette);

    m_side->createPages(program.downloads.release());
    m_outbox = adopt(program.outbox, this);
    m_session = adopt(program.session, this);
    m_opener = adopt(program.opener, this);
    connect(m_opener, &CourseOpener::opened, this, &Win::courseOpened);
    connectLessonSignals();
    createDecoder();
    setVideoSize(deviceSize(m_main->size()));
    m_main->installEventFilter(this);
    connectChrome();
    connectErrorView();
    connectExamView();

    connectMediaKeys();
    connectCompanion();
    // The key table goes before the buttons and pages that hold the focus (see childKeyPress).
    qApp->installEventFilter(this);
#ifdef Q_OS_WIN
    RegisterHotKey(reinterpret_cast<HWND>(winId()), 0, 0, VK_MEDIA_PLAY_PAUSE);
#endif

    m_outbox->resendUploads();
    checkForUpdate();

    startTimer(kTickMs, Qt::CoarseTimer);
    setCursor(Qt::ArrowCursor);
}

Win::~Win()
{
    deleteDecoder();
}

QSize Win::deviceSize(QSize size) const
{
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    return QSize(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)));
}

void Win::connectChrome()
{
    WHead *head = m_main->head();
    connect(head->product(), &QPushButton::clicked, this, [] { Platform::openWebUrl(QUrl(homeUrl())); });
    connect(head->pin(), &QPushButton::clicked, this, &Win::toggleTopmost);
    connect(head->minimize(), &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(head->maximize(), &QPushButton::clicked, this, &QWidget::showMaximized);
    connect(head->normalize(), &QPushButton::clicked, this, &QWidget::showNormal);
    connect(head->fullScreen(), &QPushButton::clicked, this, &QWidget::showFullScreen);
    connect(head->exit(), &QPushButton::clicked, this, &QWidget::close);

    WFoot *foot = m_main->foot();
    connect(foot->playButton(), &QPushButton::clicked, this, [this] { setPlaying(-1); });
    connect(foot->seekSlider(), &QSlider::valueChanged, this, [this](int second) { seek(second, SeekMode::Exact); });
    connect(foot->gain()->slider(), &QSlider::valueChanged, this, [this](int v) { setVolume(WGain::gainFor(v)); });
    // The controller starts with the slider's gain, so the first step is a step, not a jump.
    setVolume(WGain::gainFor(foot->gain()->slider()->value()));
    connect(foot->rate()->slider(), &QSlider::valueChanged, this, [this, foot](int v) {
        setSpeed(WRate::speedFor(v));
        foot->rate()->label()->setText(WRate::speedText(v));
    });
    connect(foot->sideButton(), &QPushButton::clicked, this, &Win::toggleSidebar);
    connect(m_main->sideButton(), &QPushButton::clicked, this, &Win::toggleSidebar);
}

void Win::connectErrorView()
{
    MError *error = m_main->errorView();
    // "Retry", "Redownload", "Go to Exam" and the course "Retry" reopen items and courses;
    // the lesson bookkeeping and the course opening connect them.
    connect(error->supportButton(), &QPushButton::clicked, this, [this] { Platform::openWebUrl(QUrl(courseSupportUrl())); });
    connect(error->retryButton(), &QPushButton::clicked, this, [this] { openItem(m_lastLesson); });
    connect(error->redownloadButton(), &QPushButton::clicked, this, [this] { confirmRedownload(m_lastLesson); });
    connect(error->examButton(), &QPushButton::clicked, this, [this] { openItem(m_gate); });
    connect(error->retryCourseButton(), &QPushButton::clicked, this, &Win::refreshOpenCourse);
}

QString Win::courseSupportUrl() const
{
    return supportUrl() + QString::fromLatin1(m_lid.toHex()) + QLatin1Char('/') + QString::fromLatin1(m_cid.toHex());
}

void Win::setCourse(const QByteArray &lid, const QByteArray &cid, const QDir &folder)
{
    m_lid = lid;
    m_cid = cid;
    m_courseFolder = folder;
}

void Win::layoutForWidth()
{
    const int narrow = width() > kWideFrom ? 0 : 1;
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    m_main->setSidebarBelow(narrow == 1);
    m_side->setMaximumWidth(narrow ? QWIDGETSIZE_MAX : kSideMaxWidth);
    m_grid->removeWidget(m_side);
    if (narrow)
        m_grid->addWidget(m_side, 1, 0);
    else
        m_grid->addWidget(m_side, 0, 1);
}

void Win::toggleSidebar()
{
    const bool open = m_side->isHidden();
    m_side->setVisible(open);
    m_main->setSidebarOpen(open);
}

void Win::toggleTopmost()
{
    m_topmost = !m_topmost;
    Platform::setAlwaysOnTop(windowHandle(), m_topmost);
    m_main->head()->setPinned(m_topmost);
}

void Win::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void Win::stepVolume(int delta)
{
    m_main->foot()->gain()->step(delta, true);
}

void Win::closeCourse(int code, int detail, const QString &text)
{
    // The back button always leads to the list, even from a page no course stands behind.
    if (!m_courseOpen) {
        if (code == 0)
            m_side->showCourses();
        return;
    }
    if (code == 0 && examActive())
        return;
    m_courseOpen = false;
    if (code != 0)
        m_main->showError(code, detail, text);
    else
        m_main->showIdle();
    m_side->showCourses();
    paintNow();
    setItemCurrent(m_current, false);
    m_current.reset();
    m_gate.reset();
    stopPlayback(false, false);
}

void Win::checkForUpdate()
{
    const QUrl url(DlUrl + QStringLiteral("players/?p=%1&v=%2").arg(kPlatformCode).arg(kVersionCode));
    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    limitReplySize(reply, kMaxUpdateAnswerBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() == QNetworkReply::NoError && !replyTooLarge(reply))
            applyUpdateAnswer(reply->readAll());
    });
}

int Win::updateCode(const QByteArray &body)
{
    const QList<QByteArray> parts = body.split('-');
    if (parts.size() != 2)
        return 0;
    const int minimum = parts.at(0).trimmed().toInt(); // not a number: 0
    const int latest = parts.at(1).trimmed().toInt();
    if (latest <= kVersionCode)
        return 0;
    return minimum > kVersionCode ? Error::UpdateRequired : Error::UpdateAvailable;
}

void Win::applyUpdateAnswer(const QByteArray &body)
{
    const int code = updateCode(body);
    if (code == 0)
        return;
    m_main->showError(code);
    if (code == Error::UpdateRequired) // this version may no longer be used: no course can be opened
        m_side->hide();
}

void Win::lessonStarting()
{
    m_main->showLoading(0, QString());
}

void Win::lessonStarted(const LessonInfo &lesson, int width, int height)
{
    m_main->mediaStarted(lesson, width, height);
    m_main->foot()->setPaused(false);
    desktopLessonStarted(lesson, width > 0 && height > 0);
}

void Win::lessonPaused(bool paused)
{
    m_main->foot()->setPaused(paused);
    // The controller also answers play requests with no lesson (the window activated with
    // "pause when inactive" on): that must not keep the machine awake or claim to play.
    if (!m_main->lessonLoaded())
        return;
    desktopLessonPaused(paused);
    companionPaused(paused);
}

void Win::lessonPlaying(int second, bool jumped)
{
    m_position = second;
    m_main->foot()->setPosition(second);
    m_keys->setPosition(second, jumped);
    updateBand();
}

void Win::paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    repaint();
}

void Win::lessonStopped()
{
    m_side->show();
    m_main->setSidebarOpen(true);
    m_main->mediaStopped();
    paintNow();
    m_main->foot()->setPaused(true);
    desktopLessonStopped();
}

void Win::playPauseKey()
{
    // Brought forward when the key starts playback, as players do with a background window.
    if (setPlaying(-1) && m_main->lessonLoaded()) {
        show();
        raise();
        activateWindow();
    }
}

bool Win::keyPress(int key)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_MediaPlay:
        setPlaying(-1);
        return true;
    case Qt::Key_BracketLeft:
        m_main->foot()->rate()->step(-1, true);
        return true;
    case Qt::Key_BracketRight:
        m_main->foot()->rate()->step(1, true);
        return true;
    case Qt::Key_Escape:
        if (isFullScreen())
            showNormal();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        toggleFullScreen();
        return true;
    case Qt::Key_Left:
        seek(position() - kJumpSeconds, kSeekBackward);
        return true;
    case Qt::Key_Right:
        seek(position() + kJumpSeconds, kSeekForward);
        return true;
    case Qt::Key_Up:
        stepVolume(1);
        return true;
    case Qt::Key_Down:
        stepVolume(-1);
        return true;
    case Qt::Key_Backspace:
        // Taken only while the speed per course is on; otherwise the key is not the window's.
        if (!companion::enabled(companion::kSpeedSetting))
            return false;
        toggleCourseSpeed();
        return true;
    default:
        return false;
    }
}

bool Win::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Timer:
        setAttribute(Qt::WA_Mapped);
        m_main->noteActivity(false);
        return true;
    case QEvent::MouseButtonRelease: {
        const auto button = static_cast<QMouseEvent *>(e)->button();
        if (button == Qt::BackButton) {
            seek(position() - kJumpSeconds, kSeekBackward);
            return true;
        }
        if (button == Qt::ForwardButton) {
            seek(position() + kJumpSeconds, kSeekForward);
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        m_main->noteActivity(true);
        if (keyPress(tableKey(*static_cast<QKeyEvent *>(e))))
            return true;
        break;
    case QEvent::Resize:
        m_grip->move(width() - m_grip->width(), height() - m_grip->height());
        layoutForWidth();
        QFrame::event(e);
        return true;
    case QEvent::Close: {
        e->ignore(); // the window never closes by itself
        if (examActive())
            return true;
        hide();
        stopPlayback(false, true);
        // Quitting ends the play job without Stopped, so its stop steps run here, and only
        // for a lesson still playing: one that already stopped has its resume position.
        m_session->abandonJobs();
        if (m_outbox->sending() == 0) {
            QApplication::quit();
        } else {
            // A record cut off mid-send might reach the server and still be sent again at the
            // next start; its answer is worth a short wait.
            connect(m_outbox, &Outbox::idle, this, [] { QApplication::quit(); });
            QTimer::singleShot(kQuitGraceMs, this, [] { QApplication::quit(); });
        }
        return true;
    }
    case QEvent::WindowActivate:
        if (Config::instance()->ppause)
            setPlaying(1);
        QFrame::event(e);
        return true;
    case QEvent::WindowDeactivate:
        if (Config::instance()->ppause)
            setPlaying(0);
        QFrame::event(e);
        return true;
    case QEvent::Show:
    case QEvent::Hide:
        updateKeepAwake();
        break;
    case QEvent::WindowStateChange:
        m_main->head()->updateButtons(isMaximized(), isFullScreen());
        m_main->noteActivity(true);
        updateKeepAwake();
        QFrame::event(e);
        return true;
    default:
        break;
    }
    return QFrame::event(e);
}

bool Win::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && watched != this)
        return childKeyPress(watched, static_cast<QKeyEvent *>(e));
    if (watched != m_main)
        return QFrame::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(e);
        m_dragging = mouse->button() == Qt::LeftButton && !isFullScreen();
        if (m_dragging)
            m_anchor = mouse->globalPos();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        if (static_cast<QMouseEvent *>(e)->button() == Qt::MiddleButton)
            toggleFullScreen();
        return true;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            setPlaying(-1);
        return true;
    case QEvent::MouseMove:
        if (m_dragging) {
            const QPoint global = static_cast<QMouseEvent *>(e)->globalPos();
            move(pos() + (global - m_anchor));
            m_anchor = global;
        }
        return true;
    case QEvent::Resize:
        setVideoSize(deviceSize(static_cast<QResizeEvent *>(e)->size()));
        return false;
    case QEvent::Wheel:
        stepVolume(static_cast<QWheelEvent *>(e)->angleDelta().y() > 0 ? 1 : -1);
        return true;
    case QEvent::HoverMove:
        m_main->noteActivity(true);
        return true;
    default:
        return false;
    }
}

#ifdef Q_OS_WIN
bool Win::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    auto *msg = static_cast<MSG *>(message);
    if (msg->message == WM_HOTKEY) {
        playPauseKey();
        *result = 0;
        return true;
    }
    return QFrame::nativeEvent(eventType, message, result);
}
#endif
