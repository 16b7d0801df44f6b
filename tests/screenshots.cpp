// Renders the main window in the states a student meets and saves each as a PNG, so the
// chrome, the pages and the Persian texts can be looked at without playing a lesson.
// Usage: vlshots OUTPUT_FOLDER (run under an X server or the offscreen platform).
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QPainter>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QDateTime>
#include <QTime>
#include <QTranslator>
#include <QUrl>

#include "core/companion.h"
#include "core/courselibrary.h"
#include "core/lessonsession.h"
#include "core/database.h"
#include "chrome/stylesheet.h"
#include "chrome/ltime.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/examrun.h"
#include "core/course.h"
#include "core/prefetch.h"
#include "tests/support/manualclock.h"
#include "views/bload.h"
#include "views/merror.h"
#include "views/mexam.h"
#include "views/mvideo.h"
#include "views/wquestion.h"
#include "tests/support/winparts.h"
#include "window/win.h"
#include "library/sdownloads.h"
#include "library/scourses.h"
#include "library/scourse.h"
#include "library/waddcourse.h"
#include "library/wcontent.h"
#include "library/wdownload.h"
#include "library/wside.h"
#include "settings/ssettings.h"
#include "chrome/bbutton.h"

#include <QLineEdit>
#include <QSqlQuery>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// A picture the size of the area with something recognisable in it, in the painter surface's format.
AVFrame *pictureFrame(QSize size)
{
    // Both this format and the frame's are 32-bit pixels in native byte order, so rows can be
    // copied without conversion. All positions below are fractions of the size, so the scene keeps
    // its composition in any area.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(210, 180, 120));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(250, 240, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(size.width() * 3 / 4, size.height() / 3), size.height() / 8, size.height() / 8);
    p.setBrush(QColor(30, 60, 40));
    p.drawRect(0, size.height() * 2 / 3, size.width(), size.height() / 3);
    p.end();
    // Format, width and height must be set before av_frame_get_buffer, which works out the
    // allocation and the line size from them; an alignment of 0 lets the library choose.
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGB32;
    frame->width = size.width();
    frame->height = size.height();
    av_frame_get_buffer(frame, 0);
    // Copied row by row because a frame's line may be padded: a width of 1000 has 4000 bytes of
    // pixels, while linesize may be larger.
    for (int y = 0; y < size.height(); ++y)
        memcpy(frame->data[0] + y * frame->linesize[0], image.constScanLine(y), size.width() * 4);
    return frame;
}

// An exam of four questions, the second with a picture, as a course document gives it.
std::shared_ptr<ExamItem> sampleExam(const QByteArray &id, bool passed)
{
    // The id and the passed flag come from the caller, so one sample serves several exams.
    auto exam = std::make_shared<ExamItem>();
    exam->kind = KindExam;
    exam->id = id;
    exam->name = QStringLiteral("آزمون پایانی فصل دوم: ساختمان داده‌ها");
    const QStringList questions{QStringLiteral("کدام ساختار داده به ترتیب «اولین ورودی، اولین خروجی» کار می‌کند؟"),
                                QStringLiteral("درخت زیر <b>چند برگ</b> دارد؟"),
                                QStringLiteral("پیچیدگی زمانی جست‌وجوی دودویی در آرایهٔ مرتب چیست؟"),
                                QStringLiteral("کدام گزینه درست است؟")};
    // Lists are in the order of the questions. The first option is the true answer in each, which
    // the choices made in main build on. The last question has two options, to show a shorter
    // list.
    const QList<QStringList> options{{QStringLiteral("صف"), QStringLiteral("پشته"), QStringLiteral("درخت"), QStringLiteral("گراف")},
                                     {QStringLiteral("سه"), QStringLiteral("دو"), QStringLiteral("چهار"), QStringLiteral("پنج")},
                                     {QStringLiteral("O(log n)"), QStringLiteral("O(n)"), QStringLiteral("O(n log n)"), QStringLiteral("O(1)")},
                                     {QStringLiteral("هر درخت یک گراف است"), QStringLiteral("هر گراف یک درخت است")}};
    for (int i = 0; i < questions.size(); ++i) {
        // The counter is padded to two digits so that each id has the same length: the second
        // question's ends in 01.
        QJsonObject q{{"_id", QStringLiteral("5a17c0de00000000000000%1").arg(i, 2, 10, QLatin1Char('0'))},
                      {"desc", questions.at(i)},
                      {"opts", QJsonArray::fromStringList(options.at(i))}};
        if (i == 1)
            q.insert(QStringLiteral("img"), QStringLiteral("tree.png"));
        exam->questions.append(q);
    }
    // Must equal the number of questions; it is a field of its own and does not follow the list.
    exam->count = exam->questions.size();
    // A percentage: with four questions, three right answers reach it exactly.
    exam->mark = 75;
    exam->minutes = 10;
    exam->wait = 90;
    exam->preq = true;
    exam->passed = passed;
    return exam;
}

// Checks one option per question and stops at the shorter of the two lists, so {1, 0} answers two
// questions and leaves the others open. An index must exist in its question: the last one accepts
// only 0 and 1.
void choose(MExam *page, const QList<int> &options)
{
    for (int i = 0; i < options.size() && i < page->questions().size(); ++i)
        page->questions().at(i)->option(options.at(i))->setChecked(true);
}

// Showing a state can post layout and repaint events that post more in turn, so several rounds run
// before the picture is taken. grab() renders the widget itself, so nothing has to be visible on a
// screen.
void save(QWidget &win, const QDir &out, const QString &name)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    win.grab().save(out.filePath(name + QStringLiteral(".png")));
}

} // namespace

// Walks one window through all the states in turn, so a step starts from what the earlier ones
// left, including rows in the database; moving a step can change later pictures. Returns 1 when
// the database does not open and 2 when no folder is given.
int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.3.24"));
    if (openDatabase() != DbOk)
        return 1;
    QApplication app(argc, argv);
    // Tested after QApplication is built, because that removes its own options, such as -platform,
    // from the arguments and lowers argc.
    if (argc < 2)
        return 2;
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder itself, with any missing parents.
    out.mkpath(QStringLiteral("."));

    // Fonts, translator and style sheet come before the window, since widgets take their
    // translated texts while they are built. The translator is declared before the window too, so
    // it outlives it.
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf"));
    QTranslator translator;
    if (translator.load(QStringLiteral(":/qm/fa.qm")))
        app.installTranslator(&translator);
    app.setStyleSheet(globalStyleSheet());

    Win win(vltest::winParts());
    // A fixed size keeps pictures from different runs comparable.
    win.resize(1000, 620);
    save(win, out, QStringLiteral("1-logo"));

    // A course with a picture in its data folder.
    const QString data = out.filePath(QStringLiteral("course/data"));
    // The course lives inside the output folder, so the pictures it needs are made by this run and
    // need no download.
    QDir().mkpath(data);
    {
        QImage cover(400, 400, QImage::Format_RGB32);
        cover.fill(QColor(120, 40, 200));
        QPainter p(&cover);
        p.setPen(QPen(Qt::white, 20));
        p.drawEllipse(QPoint(200, 200), 120, 120);
        p.end();
        cover.save(data + QStringLiteral("/cover.png"));
    }
    WMain *area = win.mainArea();
    area->prepareCourse(data, QStringLiteral("cover.png"));
    win.setCourseOpen(true);

    // Lessons get the address of this list, so it has to stay alive while one is shown. The starts
    // are in seconds and fit the lesson of 754 seconds started below.
    const Chapters chapters{{QStringLiteral("مقدمه"), 0}, {QStringLiteral("ساختار داده‌های درختی و پیمایش آن‌ها"), 180},
                            {QStringLiteral("جمع‌بندی"), 600}};
    win.lessonStarting();
    save(win, out, QStringLiteral("2-loading"));
    area->showLoading(0.427, QObject::tr("Error %1 while downloading from %2").arg(99).arg(QStringLiteral("https://dl0")));
    save(win, out, QStringLiteral("3-loading-error"));

    win.lessonStarted(LessonInfo{754, QStringLiteral("درس سوم: درخت‌های جست‌وجوی دودویی"), &chapters, QString(), QImage()}, 1280, 720);
    // Made to the size of the video widget, so the picture fills it without scaling.
    area->paintFrame(pictureFrame(area->video()->widget()->size()));
    area->foot()->seekSlider()->setAvailable(500);
    // Position 200 lies in the second chapter, which runs from 180 to 600, and inside the 500
    // seconds marked as available.
    win.lessonPlaying(200, false);
    save(win, out, QStringLiteral("4-video"));

    win.lessonPaused(true);
    area->foot()->timeLabel()->setPosition(200);
    save(win, out, QStringLiteral("5-video-paused"));
    win.lessonStopped();

    // The audio form of a lesson: no chapters, a cover picture and a video size of 0 by 0.
    win.lessonStarted(LessonInfo{95, QStringLiteral("پادکست: مصاحبه با استاد"), nullptr, QStringLiteral("cover.png"), QImage()}, 0, 0);
    win.lessonPlaying(42, false);
    save(win, out, QStringLiteral("6-audio"));
    win.lessonStopped();

    area->showError(15);
    save(win, out, QStringLiteral("7-error-parse"));
    area->showError(18, 99);
    save(win, out, QStringLiteral("8-error-offline"));
    area->showError(702, -5);
    save(win, out, QStringLiteral("9-error-playback"));
    // U+200E is the left-to-right mark; it keeps the path's direction where it meets right-to-left
    // text.
    area->showError(14, 500, QStringLiteral("/home") + QChar(0x200E)); // as the engine gives it
    save(win, out, QStringLiteral("10-error-space"));
    area->showError(19);
    save(win, out, QStringLiteral("10b-error-course-too-large"));

    // "Add Course" refusing a folder another course keeps its files in.
    {
        const QString folder = out.filePath(QStringLiteral("course"));
        // The key is two ids joined by a colon. The row added here is used again near the end for
        // the progress pictures, so it must not be removed in between.
        addCourse(QStringLiteral("0123456789abcdef01234567:0123456789abcdef0123abcd"), folder);
        // Building the query with its text runs it at once.
        QSqlQuery named(QStringLiteral("UPDATE courses SET info = '{\"name\":\"ساختمان داده‌ها\"}'"));
        auto *dialog = new WAddCourse(&win);
        // Differs from the first key only in its last four digits, so this is another course
        // asking for the same folder.
        dialog->keyEdit()->setText(QStringLiteral("0123456789abcdef01234567:0123456789abcdef0123ffff"));
        dialog->folderEdit()->setText(folder);
        dialog->show();
        // Called directly, as no one is there to press the button.
        dialog->tryAdd();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        dialog->grab().save(out.filePath(QStringLiteral("10c-add-course-folder-in-use.png")));
        dialog->close();
    }

    // The page refers to its picture by URL, so the local path is turned into a file URL. The
    // sample mixes right-to-left prose with a left-to-right formula, a picture and a link, so that
    // each can be judged in one shot.
    const QString picture = out.filePath(QStringLiteral("course/data/cover.png"));
    area->showText(QStringLiteral("<h2>مقدمه‌ای بر الگوریتم‌ها</h2>"
                                  "<p>در این بخش با مفهوم <b>پیچیدگی زمانی</b> آشنا می‌شوید. الگوریتم مرتب‌سازی ادغامی "
                                  "(Merge Sort) در زمان O(n log n) اجرا می‌شود.</p>"
                                  "<p><img src=\"%1\"/></p>"
                                  "<p>برای مطالعهٔ بیشتر <a href=\"https://www.veltorin.test/\">این صفحه</a> را ببینید.</p>")
                       .arg(QUrl::fromLocalFile(picture).toString()));
    save(win, out, QStringLiteral("11-text"));

    // The exam page: before an attempt (head with its feature line), during one (questions and
    // the countdown over the page), failed (retake line) and passed (correct answers in green).
    {
        QImage tree(400, 200, QImage::Format_RGB32);
        tree.fill(Qt::white);
        QPainter p(&tree);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 60, 60), 3));
        // Three leaves hang from the two inner nodes, two on the left and one on the right, which
        // makes "three", the first option of the second question, the true answer.
        const QPoint root(200, 30), left(110, 100), right(290, 100);
        for (const QPoint &leaf : {QPoint(60, 170), QPoint(160, 170), QPoint(290, 170)})
            p.drawLine(leaf.x() < 200 ? left : right, leaf);
        p.drawLine(root, left);
        p.drawLine(root, right);
        // Nodes are painted after the lines, so the discs cover the line ends.
        p.setBrush(QColor(120, 40, 200));
        for (const QPoint &node : {root, left, right, QPoint(60, 170), QPoint(160, 170), QPoint(290, 170)})
            p.drawEllipse(node, 14, 14);
        p.end();
        // The name is the one sampleExam gives its second question, and the file has to exist
        // before that exam is shown.
        tree.save(data + QStringLiteral("/tree.png"));
    }
    // Moves only when advanced, so the countdown in the picture does not depend on how fast the
    // program runs.
    vltest::ManualClock clock;
    MExam *page = area->examView();
    page->setClock(&clock);
    auto exam = sampleExam(QByteArray::fromHex("5a17c0de0000000000e0e0e1"), false);
    area->showExam(exam);
    save(win, out, QStringLiteral("13-exam"));
    page->run()->start();
    // One wrong answer, one right and two left open: one of four is 25 percent, below the mark of
    // 75, so ending the run fails.
    choose(page, {1, 0});
    clock.advance(83);
    save(win, out, QStringLiteral("14-exam-attempt"));
    page->run()->end();
    // Back to the top, where the head with the retake line is.
    page->verticalScrollBar()->setValue(0);
    save(win, out, QStringLiteral("15-exam-failed"));
    auto second = sampleExam(QByteArray::fromHex("5a17c0de0000000000e0e0e2"), false);
    second->wait = 0;
    area->showExam(second);
    page->run()->start();
    // Three right answers and a wrong last one: 75 percent, just the mark, so the passed page also
    // shows a question answered wrongly.
    choose(page, {0, 0, 0, 1});
    page->run()->end();
    // Ending the run changes the height of the page, and the scroll bar learns its new maximum
    // only when the layout has run. Read earlier, the maximum could be the old one.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum()); // the result under the questions
    save(win, out, QStringLiteral("16-exam-passed"));

    win.resize(560, 700);
    area->showIdle();
    save(win, out, QStringLiteral("12-narrow"));

    // The settings page, at the top and scrolled to its end with the GPU options open.
    win.resize(1000, 700);
    WSide *side = win.side();
    // Pages are reached by clicking the real buttons, so the pictures follow the path a student
    // takes.
    side->courses()->settingsButton()->click();
    save(win, out, QStringLiteral("13-settings"));
    // Runs the page's handler, which stores the choice as well as opening the group; it is
    // unchecked again after the picture.
    side->settings()->gpuBox()->setChecked(true);
    // Lets the opened group take its place first, so the scroll below aims at the button's new
    // position.
    QApplication::processEvents();
    if (auto *scroll = side->settings()->findChild<QScrollArea *>())
        scroll->ensureWidgetVisible(side->settings()->resetButton());
    save(win, out, QStringLiteral("14-settings-end"));
    side->settings()->gpuBox()->setChecked(false);

    // The downloads page: night downloads off and nothing queued, then on (in a window that
    // is closed now, so nothing is fetched) with a row downloading and a row that failed.
    side->settings()->backButton()->click();
    side->courses()->downloadsButton()->click();
    save(win, out, QStringLiteral("15-downloads-off-empty"));
    // Two hours ahead, wrapped at midnight: at 22:30 this is hour 0. The box has Off in front,
    // hence the entry from + 1, and selecting it runs the handler that gives the queue its window.
    const int from = (QTime::currentTime().hour() + 2) % 24;
    side->settings()->fromBox()->setCurrentIndex(from + 1);
    save(win, out, QStringLiteral("16-downloads-empty"));
    SDownloads *downloads = side->downloads();
    const QByteArray lid = QByteArray::fromHex("5a17c0de0000000000000001"), cid = QByteArray::fromHex("5a17c0de00000000000000c1");
    const QStringList names{QStringLiteral("درس اول: معرفی دوره و نصب ابزارها"), QStringLiteral("درس دوم: متغیرها و انواع داده"),
                            QStringLiteral("درس سوم: ساختارهای کنترلی و حلقه‌ها در برنامه‌نویسی پایتون")};
    // The id's last byte is the character 1, 2 or 3, so the three rows belong to different
    // lessons.
    for (int i = 0; i < names.size(); ++i)
        downloads->addEntry(lid, cid, QByteArray::fromHex("e2e00000000000000000000") + char('1' + i), false, 1000000, names.at(i));
    QList<WDownload *> rows = downloads->rows();
    // Progress and states are set on the rows directly, so the running and failed looks need no
    // transfer.
    rows.at(0)->setBusy();
    rows.at(0)->setProgress(37);
    save(win, out, QStringLiteral("17-downloads-running"));
    rows.at(0)->setProgress(64);
    rows.at(1)->setProgress(12);
    rows.at(1)->setState(2, 5);
    downloads->resetButton()->show();
    save(win, out, QStringLiteral("18-downloads-error"));
    // Goes through the copy of the list taken above, so rows leaving the page do not disturb the
    // loop.
    for (WDownload *row : rows)
        row->deleteButton()->click();
    downloads->resetButton()->hide();

    // The next lessons: the settings group, then a course played yesterday with the window
    // open now, where the program queued the next three lessons itself, and the account of the
    // night before at the top of the page.
    side->settings()->backButton()->click();
    side->courses()->settingsButton()->click();
    // The handler stores the choice, shows the group and passes the count to the queue.
    side->settings()->nextBox()->setChecked(true);
    QApplication::processEvents();
    if (auto *scroll = side->settings()->findChild<QScrollArea *>())
        scroll->ensureWidgetVisible(side->settings()->resetButton());
    save(win, out, QStringLiteral("19-settings-next-lessons"));
    const QByteArray nextCid = QByteArray::fromHex("5a17c0de00000000000000c2");
    const QStringList lessons{QStringLiteral("درس اول: نصب پایتون"), QStringLiteral("درس دوم: متغیرها"),
                              QStringLiteral("درس سوم: شرط‌ها"), QStringLiteral("درس چهارم: حلقه‌ها"),
                              QStringLiteral("درس پنجم: توابع")};
    QJsonArray content;
    // Five lessons with ids ending in 01 to 05 and sizes from 25 to 29 million, all in the compact
    // form in which a course document lists them.
    for (int i = 0; i < lessons.size(); ++i)
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("vid")},
                                   {QStringLiteral("_id"), QStringLiteral("e3e0000000000000000000%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                                   {QStringLiteral("name"), lessons.at(i)},
                                   {QStringLiteral("stat"), 1},
                                   {QStringLiteral("size"), QJsonArray{25000000 + 1000000 * i, 0}}});
    {
        QSqlQuery q;
        // Values are bound in the order of the columns named here. REPLACE lets a repeated run
        // overwrite a row with the same key instead of failing on it.
        q.prepare(QStringLiteral("REPLACE INTO courses (lid, cid, data, info, path, sync, last) VALUES (?, ?, ?, ?, ?, 1, ?)"));
        q.addBindValue(lid);
        q.addBindValue(nextCid);
        q.addBindValue(QJsonDocument(content).toJson(QJsonDocument::Compact));
        q.addBindValue(QStringLiteral("{\"name\":\"پایتون مقدماتی\"}"));
        out.mkpath(QStringLiteral("next-course"));
        q.addBindValue(out.filePath(QStringLiteral("next-course")));
        q.addBindValue(QDateTime::currentDateTime().addDays(-1).toMSecsSinceEpoch());
        q.exec();
    }
    // The id is the first lesson's, which makes the second, third and fourth the next three.
    storeLastPlayed(lid, nextCid, QByteArray::fromHex("e3e000000000000000000001"), QDateTime::currentMSecsSinceEpoch());
    {
        // One entry in each of the three lists, so the account shows a finished, a failed and a
        // partly fetched lesson together.
        const QJsonObject report{{QStringLiteral("night"), double(nightNumber(QDateTime::currentDateTime()))},
                                 {QStringLiteral("done"), QJsonArray{QJsonObject{{QStringLiteral("name"), lessons.at(0)}}}},
                                 {QStringLiteral("failed"), QJsonArray{QJsonObject{{QStringLiteral("name"), names.at(1)},
                                                                                   {QStringLiteral("state"), 1},
                                                                                   {QStringLiteral("detail"), 0}}}},
                                 {QStringLiteral("partial"), QJsonArray{QJsonObject{{QStringLiteral("name"), names.at(2)},
                                                                                    {QStringLiteral("percent"), 64}}}}};
        QSqlQuery q;
        q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES ('dlreport', ?)"));
        q.addBindValue(QJsonDocument(report).toJson(QJsonDocument::Compact));
        q.exec();
    }
    // The report was written straight to the table, without the queue knowing, so its signal is
    // sent by hand to make the page read it.
    emit downloads->queue()->reportChanged();
    // At 14:30 this selects entry 15, hour 14. Till then starts at 15, so the current time falls
    // inside the window whatever end was stored.
    const int hour = QTime::currentTime().hour();
    side->settings()->fromBox()->setCurrentIndex(hour + 1); // the window is open now
    side->settings()->backButton()->click();
    side->courses()->downloadsButton()->click();
    save(win, out, QStringLiteral("20-downloads-next-lessons"));

    // Leave the stored queue and settings as a first start finds them.
    downloads->queue()->dismissReport();
    // Prefetch and window go off before the rows are deleted, so by then the queue has a count of
    // 0 and no window.
    side->settings()->nextBox()->setChecked(false);
    side->settings()->fromBox()->setCurrentIndex(0);
    for (WDownload *row : downloads->rows())
        row->deleteButton()->click();
    // Ids are stored as bytes, hence the blob literal. Only this course goes; the one added for
    // the dialog picture is still needed below.
    QSqlQuery(QStringLiteral("DELETE FROM courses WHERE cid=X'5a17c0de00000000000000c2'"));
    QSqlQuery(QStringLiteral("DELETE FROM metas WHERE key IN (25, 26)"));
    QSqlQuery(QStringLiteral("DELETE FROM configs WHERE key LIKE 'played.%'"));

    // The student's own record: the lesson to continue and each course's progress on the
    // courses page, the marks of the course page (coverage, last played, locks behind an exam)
    // with the course's progress, and the band of heard stretches under the seek slider.
    {
        side->downloads()->backButton()->click();
        // The two halves of the key added earlier, so the UPDATE below finds that row and keeps
        // its folder.
        const QByteArray clid = QByteArray::fromHex("0123456789abcdef01234567");
        const QByteArray ccid = QByteArray::fromHex("0123456789abcdef0123abcd");
        const QString folder = out.filePath(QStringLiteral("course"));
        const QStringList titles{QStringLiteral("درس اول: معرفی ساختمان داده‌ها"), QStringLiteral("درس دوم: آرایه و لیست پیوندی"),
                                 QStringLiteral("درس سوم: درخت‌های جست‌وجوی دودویی"), QStringLiteral("درس چهارم: پشته و صف")};
        // In seconds; the document below wants milliseconds, so 754 becomes 754000 there.
        const int seconds[] = {420, 610, 754, 540};
        QJsonArray content;
        content.append(QJsonObject{{"type", "seg"}, {"name", QStringLiteral("فصل اول: مقدمات")}, {"stat", 1}});
        QList<QByteArray> mids;
        for (int i = 0; i < titles.size(); ++i) {
            const QString hex = QStringLiteral("c0ffee0000000000000000%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            // The companion calls take the raw bytes, while the document holds the same id as hex
            // text.
            mids << QByteArray::fromHex(hex.toLatin1());
            // Placed before the fourth lesson and marked as a prerequisite, so that lesson is the
            // one behind the exam's lock.
            if (i == 3)
                content.append(QJsonObject{{"type", "exm"}, {"_id", QStringLiteral("c0ffee00000000000000e0e1")},
                                           {"name", QStringLiteral("آزمون فصل اول")}, {"stat", 1},
                                           {"exam", QJsonObject{{"preq", 1}, {"time", 10}, {"mark", 60}}}});
            content.append(QJsonObject{{"type", "vid"}, {"_id", hex}, {"name", titles.at(i)}, {"stat", 1},
                                       {"time", seconds[i] * 1000}, {"size", QJsonArray{1000000}}});
        }
        const QJsonObject info{{"name", QStringLiteral("ساختمان داده‌ها")}, {"desc", QStringLiteral("<p>درخت، گراف و الگوریتم‌های پایه</p>")}};
        QSqlQuery q;
        q.prepare(QStringLiteral("UPDATE courses SET data = ?, info = ? WHERE lid = ? AND cid = ?"));
        q.addBindValue(QJsonDocument(content).toJson(QJsonDocument::Compact));
        // Bound as text, while data is bound as bytes, just as in the other course row above.
        q.addBindValue(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
        q.addBindValue(clid);
        q.addBindValue(ccid);
        q.exec();
        Coverage first, third;
        // The first lesson is heard to its end. The third has 0 to 200 and 330 to 420, so 290 of
        // 754 seconds, about 38 percent, with a gap in the middle that the marks should show.
        first.add(0, 420);
        third.add(0, 200);
        third.add(330, 420);
        companion::mergeCoverage(mids.at(0), first);
        companion::mergeCoverage(mids.at(2), third);
        companion::storeContinue(clid, ccid, mids.at(2));
        LessonSession::storeResumePosition(mids.at(2), 200);
        // The records are stored before the page is shown, so that it has them to read.
        side->showCourses();
        save(win, out, QStringLiteral("21-courses-continue-progress"));

        win.setCourse(clid, ccid, QDir(folder));
        side->showCourse(folder, info, content, {});
        // Opens the first section found, so that its lessons and their marks are in the picture.
        if (auto *segment = side->course()->findChild<WSHead *>())
            segment->setExpanded(true);
        save(win, out, QStringLiteral("22-course-coverage-progress"));

        win.lessonStarting();
        win.lessonStarted(LessonInfo{754, titles.at(2), nullptr, QString(), QImage()}, 1280, 720);
        area->paintFrame(pictureFrame(area->video()->widget()->size()));
        area->foot()->seekSlider()->setAvailable(754);
        // A copy, so the stored record stays as it was. With the added part the band covers 0 to
        // 260 and 330 to 420, and the position set below stands at the end of the first stretch.
        Coverage band = third;
        band.add(200, 260); // heard just now
        area->foot()->seekSlider()->setCovered(band.stretches());
        win.lessonPlaying(260, false);
        save(win, out, QStringLiteral("23-video-coverage-band"));
        // A close-up of the footer, where the band is a few pixels high.
        area->foot()->grab().scaled(area->foot()->width() * 2, area->foot()->height() * 2)
            .save(out.filePath(QStringLiteral("24-slider-coverage-band.png")));
        win.lessonStopped();
        side->showCourses();
        win.setCourseOpen(false);
    }
    return 0;
}
