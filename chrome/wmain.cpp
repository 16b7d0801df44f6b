#include "chrome/wmain.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QWindow>

#include <cmath>

#include "core/config.h"
#include "chrome/bbutton.h"
#include "chrome/wfoot.h"
#include "chrome/whead.h"
#include "views/merror.h"
#include "views/mexam.h"
#include "views/mimage.h"
#include "views/mload.h"
#include "views/mtext.h"
#include "views/mvideo.h"
#include "views/mvideog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// The chrome hides on the third timer tick in a row without activity.
constexpr int kQuietTicks = 2;
// Distance of the area's own sidebar button from the bottom-right corner.
constexpr int kSideButtonInset = 48;
} // namespace

WMain::WMain(QWidget *parent)
    : QWidget(parent)
    , m_sideClosed(QStringLiteral(":/img/side.svg"))
    , m_sideOpen(QStringLiteral(":/img/side_on.svg"))
    , m_sideOpenBelow(QStringLiteral(":/img/side_on_v.svg"))
{
    setObjectName(QStringLiteral("Body"));
    setAttribute(Qt::WA_StyledBackground);
    setMinimumSize(250, 197);
    setAttribute(Qt::WA_Hover);

    m_logo = new WLogo(this);
    m_head = new WHead(this);
    m_image = new MImage(this);
    m_load = new MLoad(this);
    m_exam = new MExam(this);
    m_text = new MText(this);
    m_sideButton = new BButton(QStringLiteral("side_on"), tr("Toggle Sidebar"), 22, 34, 34, 0, this);
    m_sideButton->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 0.4); border-radius: 3px"));
    m_sideButton->hide();
    m_error = new MError(this);
    m_foot = new WFoot(this);
    m_logo->raise();
    m_head->raise();
    m_built = true;
    hideViews();
    updateSideIcons();
    relayout();
}

WMain::~WMain()
{
    delete m_video;
}

void WMain::noteActivity(bool active)
{
    if (!m_built)
        return;
    if (active) {
        m_idleTicks = 0;
        m_idle = false;
    } else {
        const int n = m_idleTicks++;
        if (n != kQuietTicks)
            return;
        m_idle = true;
    }
    m_foot->setVisible(m_loaded && !m_idle);
    const bool pageShown = !m_text->isHidden() || !m_exam->isHidden();
    // The separate sidebar button follows the header over pages at once, not only when the
    // header itself changes, so a page opened while the chrome shows gets its button too.
    m_sideButton->setVisible(!m_idle && pageShown);
    if (m_head->isHidden() == m_idle)
        return; // the header already matches
    m_head->setVisible(!m_idle);
    const bool fullScreen = window()->isFullScreen();
    setCursor(fullScreen && m_idle ? Qt::BlankCursor : Qt::ArrowCursor);
}

void WMain::hideViews()
{
    m_loaded = false;
    m_defaultShown = false;
    m_load->hideLoad();
    m_error->hide();
    m_exam->hide();
    m_text->hide();
    m_image->hide();
    m_foot->hide();
    m_sideButton->hide();
    if (m_video)
        m_video->setShown(false);
}

void WMain::showIdle()
{
    hideViews();
    m_logo->show();
}

void WMain::rebuildSurface()
{
    Config *config = Config::instance();
    delete m_video;
    m_video = nullptr;
    m_gpu = config->vgpu;
    m_hardware = config->vhwd;
    m_quality = config->vquality;
    if (m_gpu) {
        allowOpenGl();
        m_video = new MVideoG(this, m_quality);
    }
    else
        m_video = new MVideoC(this);
    m_video->widget()->hide();
    relayout();
    // Made again under a playing video (settings changed before the lesson stopped): the new
    // surface takes over where the old one showed.
    if (m_loaded && m_loadedVideo)
        m_video->setShown(true);
    emit surfaceChanged();
}

void WMain::allowOpenGl()
{
    // A window made as a plain raster one cannot show an OpenGL child: its native window is
    // made again, OpenGL-capable, keeping its place, size and state.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets, false);
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    if (!handle || handle->surfaceType() != QSurface::RasterSurface || top == this)
        return;
    const bool visible = top->isVisible();
    const Qt::WindowStates states = top->windowState();
    const QRect frame = top->geometry();
    top->hide();
    handle->destroy();
    handle->setSurfaceType(QSurface::RasterGLSurface);
    if (visible) {
        top->setGeometry(frame);
        top->setWindowState(states);
        top->show();
    }
}

bool WMain::painterSurface() const
{
    return !m_video || dynamic_cast<MVideoC *>(m_video) != nullptr;
}

void WMain::prepareCourse(const QString &dataFolder, const QString &defaultPicture)
{
    m_load->hideLoad();
    m_image->setFolder(dataFolder);
    m_exam->setDataFolder(dataFolder);
    m_text->setPictureFolder(dataFolder);
    m_dataFolder = dataFolder;
    m_defaultPicture = defaultPicture;
    showDefaultPicture();
    // Made with the course, not with its picture: a lesson opened while the picture is still
    // on its way (or never comes) has its surface.
    Config *config = Config::instance();
    if (!m_video || config->vgpu != m_gpu || config->vhwd != m_hardware || config->vquality != m_quality)
        rebuildSurface();
}

void WMain::coursePictureArrived(const QString &dataFolder)
{
    if (dataFolder == m_dataFolder && m_defaultShown)
        showDefaultPicture();
}

void WMain::showDefaultPicture()
{
    m_defaultShown = true;
    m_image->showImage(m_defaultPicture);
}

void WMain::prepareLesson()
{
    hideViews();
    showDefaultPicture();
    m_load->setProgress(0, QString());
}

void WMain::showLoading(double progress, const QString &text)
{
    m_logo->hide();
    m_error->hide();
    m_load->setProgress(progress, text);
}

void WMain::mediaStarted(const LessonInfo &lesson, int videoWidth, int videoHeight)
{
    m_loaded = true;
    const bool hasVideo = videoWidth > 0 && videoHeight > 0;
    m_loadedVideo = hasVideo;
    if (hasVideo) { // a lesson without video keeps the last size, so the ratio never divides by 0
        m_videoWidth = videoWidth;
        m_videoHeight = videoHeight;
    }
    m_foot->setMedia(lesson.duration, lesson.title, lesson.chapters);
    m_load->hideLoad();
    m_image->hide();
    m_defaultShown = false;
    if (!hasVideo && !lesson.cover.isNull())
        m_image->showPicture(lesson.cover);
    else if (!hasVideo && lesson.picture.isEmpty())
        showDefaultPicture();
    else if (!hasVideo)
        m_image->showImage(lesson.picture);
    else if (m_video)
        m_video->setShown(true);
    noteActivity(true);
    relayout();
}

void WMain::mediaStopped()
{
    m_loaded = false;
    m_foot->hide();
    showDefaultPicture();
    if (m_video)
        m_video->setShown(false);
    noteActivity(true);
}

void WMain::paintFrame(AVFrame *frame)
{
    if (m_video)
        m_video->paint(frame);
    else
        av_frame_free(&frame); // nobody to show it: the frame is ours to free
}

void WMain::showError(int code, int detail, const QString &text)
{
    hideViews();
    m_error->showError(code, detail, text);
    // Above the start logo too, so a notice at start-up (a newer version) is seen; the header stays on top.
    m_error->raise();
    m_head->raise();
}

void WMain::showText(const QString &html)
{
    hideViews();
    m_text->showText(html);
    noteActivity(true);
}

void WMain::showExam(const std::shared_ptr<ExamItem> &exam)
{
    hideViews();
    m_exam->openExam(exam);
    noteActivity(true);
}

void WMain::setSidebarOpen(bool open)
{
    m_sidebarOpen = open;
    updateSideIcons();
}

void WMain::setSidebarBelow(bool below)
{
    m_sidebarBelow = below;
    updateSideIcons();
}

void WMain::updateSideIcons()
{
    if (!m_built)
        return;
    const QIcon &icon = !m_sidebarOpen ? m_sideClosed : (m_sidebarBelow ? m_sideOpenBelow : m_sideOpen);
    m_sideButton->setIcon(icon);
    m_foot->sideButton()->setIcon(icon);
}

QRect WMain::videoRect(QSize area, QSize video)
{
    const int W = area.width();
    const int H = area.height();
    const double vw = video.width();
    const double vh = video.height();
    const int fw = static_cast<int>(std::lround(H * vw / vh));
    const int fh = static_cast<int>(std::lround(W * vh / vw));
    if (H < fh)
        return QRect((W - fw) / 2, 0, fw, H);
    return QRect(0, (H - fh) / 2, W, fh);
}

void WMain::resizeEvent(QResizeEvent *e)
{
    relayout();
    QWidget::resizeEvent(e);
}

void WMain::relayout()
{
    const int W = width();
    const int H = height();
    m_logo->setFixedSize(W, H);
    m_head->setFixedWidth(W);
    if (!m_built)
        return;
    if (m_video) {
        const QRect r = videoRect(size(), QSize(m_videoWidth, m_videoHeight));
        m_video->setGeometry(r.topLeft(), r.size());
    }
    for (QWidget *view : {static_cast<QWidget *>(m_load), static_cast<QWidget *>(m_exam), static_cast<QWidget *>(m_text),
                          static_cast<QWidget *>(m_image), static_cast<QWidget *>(m_error)})
        view->setFixedSize(W, H);
    m_sideButton->move(W - kSideButtonInset, H - kSideButtonInset);
    m_foot->move(0, H - m_foot->height());
    m_foot->setFixedWidth(W);
}
