// The course library end to end: the real window opens courses from the reference server,
// plays lessons streamed from its lesson servers through the real engine (sound into the
// PulseAudio null sink), and the server receives the refresh frames, pictures requests and
// watch records the window sends. The test functions run in order and share one library.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <memory>

#include "chrome/bbutton.h"
#include "chrome/dialogs.h"
#include "chrome/stylesheet.h"
#include "chrome/wfoot.h"
#include "chrome/wmain.h"
#include "chrome/wslider.h"
#include "core/config.h"
#include "core/course.h"
#include "core/courselibrary.h"
#include "core/database.h"
#include "core/downloadqueue.h"
#include "core/lessonsession.h"
#include "core/requests.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/sdownloads.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "platform/mediakeys.h"
#include "player/engine.h"
#include "tests/support/media.h"
#include "tests/support/queuedspy.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "tests/support/wintest.h"
#include "views/merror.h"
#include "views/mimage.h"
#include "views/mvideo.h"
#include "tests/support/winparts.h"
#include "window/win.h"

namespace {
// Generous bounds for a local server's answer and for a lesson to start or reach a second.
constexpr int kReplyTimeoutMs = 20000;
constexpr int kPlayTimeoutMs = 30000;
// How long the server holds a course picture back: longer than a local lesson takes to start.
constexpr int kPictureHeldSeconds = 12;
// Long enough that a resume position in its first half is used (the engine ignores one in
// the last 30 seconds).
constexpr int kLessonSeconds = 60;
// A stamp whose eight big-endian bytes differ, so a wrong byte order shows.
constexpr qint64 kStamp = (qint64(1) << 40) + 256;

const QByteArray kLid = QByteArray::fromHex("5a17c0de0000000000000001");
const QByteArray kCid = QByteArray::fromHex("5a17c0de00000000000000c1");
const QByteArray kRefusedCid = QByteArray::fromHex("5a17c0de00000000000000c2");
// A course of another library key.
const QByteArray kOtherLid = QByteArray::fromHex("5a17c0de0000000000000002");
const QString kAccess = QStringLiteral("0123456789abcdef0123456789abcdef");

const QString kFirst = QStringLiteral("e2e000000000000000000001");  // lesson before any section
const QString kHidden = QStringLiteral("e2e000000000000000000002"); // stat 0
const QString kSecond = QStringLiteral("e2e000000000000000000003"); // lesson in the first section
const QString kExam = QStringLiteral("e2e000000000000000000004");   // prerequisite exam
const QString kGated = QStringLiteral("e2e000000000000000000005");  // text page behind the exam

const QStringList kPictures{QStringLiteral("cover.png"), QStringLiteral("first.png"), QStringLiteral("shot1.png"),
                            QStringLiteral("shot2.png")};

QJsonObject courseInfo()
{
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("دوره آزمایشی")},
                       {QStringLiteral("desc"), QStringLiteral("<p>شرح دوره</p>")},
                       {QStringLiteral("img"), QStringLiteral("cover.png")}};
}

QJsonArray courseData(qint64 lessonSize)
{
    const QJsonArray size{lessonSize, 0};
    const qint64 ms = kLessonSeconds * 1000;
    return QJsonArray{
        QJsonObject{{"type", "vid"}, {"_id", kFirst}, {"name", "درس اول"}, {"stat", 1}, {"time", ms}, {"size", size},
                    {"img", "first.png"}},
        QJsonObject{{"type", "seg"}, {"name", "فصل اول"}, {"stat", 1}},
        QJsonObject{{"type", "txt"}, {"_id", kHidden}, {"name", "پنهان"}, {"stat", 0}, {"text", "x"}},
        QJsonObject{{"type", "vid"}, {"_id", kSecond}, {"name", "درس دوم"}, {"stat", 1}, {"time", ms}, {"size", size},
                    {"items", QJsonArray{QJsonObject{{"name", "بخش"}, {"time", 2}, {"imgs", QJsonArray{"shot1.png", "shot2.png"}}}}}},
        QJsonObject{{"type", "exm"}, {"_id", kExam}, {"name", "آزمون"}, {"stat", 1},
                    {"exam", QJsonObject{{"preq", 1}, {"time", 10}, {"mark", 50}}}},
        QJsonObject{{"type", "seg"}, {"name", "فصل دوم"}, {"stat", 1}},
        QJsonObject{{"type", "txt"}, {"_id", kGated}, {"name", "متن"}, {"stat", 1}, {"time", 2}, {"text", "<p>متن</p>"}},
    };
}

QJsonObject courseFile(const QByteArray &cid, qint64 lessonSize, int refreshStatus, const QByteArray &lid = kLid)
{
    return QJsonObject{{"lid", QString::fromLatin1(lid.toHex())},
                       {"cid", QString::fromLatin1(cid.toHex())},
                       {"access", kAccess},
                       {"stamp", double(kStamp)},
                       {"refresh_status", refreshStatus},
                       {"info", courseInfo()},
                       {"data", courseData(lessonSize)}};
}

QByteArray picture(const QString &name)
{
    return QByteArrayLiteral("\x89PNG-not-really:") + name.toLatin1();
}

QByteArray be64(qint64 v)
{
    QByteArray out(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

QJsonArray requestsOfKind(vltest::RefServer &server, int kind)
{
    QJsonArray out;
    for (const QJsonValue v : server.requests()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("host")).toString() == QStringLiteral("app.veltorin.test")
            && r.value(QStringLiteral("kind")).toInt() == kind)
            out.append(r);
    }
    return out;
}

int pictureRequests(vltest::RefServer &server, const QString &name)
{
    int n = 0;
    for (const QJsonValue v : server.requests()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("path")).toString() == QStringLiteral("/img/") + name)
            ++n;
    }
    return n;
}

QVariant resumePosition(const QString &hexId)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT num FROM metas WHERE id = ? AND key = 0"));
    q.addBindValue(QByteArray::fromHex(hexId.toLatin1()));
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

using vltest::itemWidget;

QVariant courseColumn(const QByteArray &cid, const QString &column)
{
    return vltest::courseColumn(kLid, cid, column);
}

// Opens the course and waits until the opening has finished.
bool openAndWait(Win &win, const QByteArray &cid)
{
    return vltest::openAndWait(win, kLid, cid, kReplyTimeoutMs);
}

int units(int seconds)
{
    return int(std::lround(double(seconds) / 5));
}

// What the window heard from the engine, in order (queued from the engine's thread to the
// test's, like the window's own connection).
struct PlayLog : QObject
{
    QList<QPair<int, bool>> seconds;
    int last() const { return seconds.isEmpty() ? -1 : seconds.last().first; }
    bool jumped() const
    {
        for (const auto &s : seconds)
            if (s.second)
                return true;
        return false;
    }
};

PlayLog *follow(Win &win, QObject *owner)
{
    auto *log = new PlayLog;
    log->setParent(owner);
    QObject::connect(win.engine(), &Engine::Playing, log, [log](int second, bool jumped) { log->seconds.append({second, jumped}); });
    return log;
}

} // namespace

class TestLibraryE2E : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_content;
    QString m_folder;
    QString m_media;
    qint64 m_lessonSize = 0;

    bool startServer()
    {
        return m_server.start(m_content);
    }

    // What earlier use of the library leaves behind, for tests that start from it: the
    // course refreshed once (documents and stamp stored) ...
    void refreshOnce()
    {
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kCid));
        QVERIFY(win.courseOpen());
        win.closeCourse(0);
    }

    // ... and the first lesson's file complete in the course folder.
    void placeFirstLesson()
    {
        const QString file = m_folder + QLatin1Char('/') + kFirst + QStringLiteral(".velt");
        QFile::remove(file);
        QVERIFY(QFile::copy(m_media, file));
        QCOMPARE(QFileInfo(file).size(), m_lessonSize);
    }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        qApp->setStyleSheet(globalStyleSheet());

        m_media = vltest::makeMedia({QStringLiteral("e2e.mp4"), kLessonSeconds, QStringLiteral("160x90"), true, 10});
        QVERIFY(!m_media.isEmpty());
        QFile media(m_media);
        QVERIFY(media.open(QIODevice::ReadOnly));
        const QByteArray bytes = media.readAll();
        m_lessonSize = bytes.size();

        m_content = vltest::scratchDir(QStringLiteral("content"));
        QMap<QString, QByteArray> files{{kFirst + QStringLiteral(".velt"), bytes}, {kSecond + QStringLiteral(".velt"), bytes}};
        QMap<QString, QByteArray> images;
        for (const QString &name : kPictures)
            images.insert(name, picture(name));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("open"), courseFile(kCid, m_lessonSize, 0), files, images));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("refused"), courseFile(kRefusedCid, m_lessonSize, 550)));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("other"), courseFile(kCid, m_lessonSize, 0, kOtherLid)));
        QVERIFY2(startServer(), qPrintable(m_server.errorString()));
    }

    // Every test starts from a fresh library, whatever ran before: a new database holding
    // the three courses, added through the program's own path, and empty course folders.
    // The refused one is added last, so it is listed first.
    void init()
    {
        // A test that stopped the server and failed before starting it again leaves it down.
        if (!m_server.reset())
            QVERIFY2(startServer(), qPrintable(m_server.errorString()));
        vltest::closeDatabase();
        vltest::wipeDataFolder();
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        m_folder = vltest::scratchDir(QStringLiteral("library/open"));
        const QString openKey = QString::fromLatin1(kLid.toHex()) + QStringLiteral(":") + QString::fromLatin1(kCid.toHex());
        const QString refusedKey = QString::fromLatin1(kLid.toHex()) + QStringLiteral("/") + QString::fromLatin1(kRefusedCid.toHex());
        const QString otherKey = QString::fromLatin1(kOtherLid.toHex()) + QStringLiteral(":") + QString::fromLatin1(kCid.toHex());
        QCOMPARE(int(addCourse(otherKey, vltest::scratchDir(QStringLiteral("library/other")))), int(AddCourseOk));
        QTest::qWait(5);
        QCOMPARE(int(addCourse(openKey, m_folder)), int(AddCourseOk));
        QTest::qWait(5); // distinct `last` values
        QCOMPARE(int(addCourse(refusedKey, vltest::scratchDir(QStringLiteral("library/refused")))), int(AddCourseOk));
    }

    void openingRefreshesStoresAndBuildsThePage()
    {
        QVERIFY(m_server.reset());
        Win win(vltest::winParts());
        QList<WCourse *> listed = win.side()->courses()->entries();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.first()->cid(), kRefusedCid);

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(openAndWait(win, kCid));
        QVERIFY(win.courseOpen());
        QVERIFY(win.mainArea()->errorView()->isHidden());

        // The frame, byte for byte: kind 11, format 1, lid, cid, and eight zero bytes for a
        // course never refreshed.
        const QJsonArray refreshes = requestsOfKind(m_server, 11);
        QCOMPARE(refreshes.size(), 1);
        const QByteArray expected = QByteArray("\x0b\x01", 2) + kLid + kCid + QByteArray(8, '\0');
        QCOMPARE(refreshes.first().toObject().value(QStringLiteral("body")).toString().toLatin1(), expected.toHex());
        QCOMPARE(refreshes.first().toObject().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));

        // Compact JSON of what the server sent (its info carries the access segment), the
        // stamp of "sec", and the time of this opening.
        QJsonObject info = courseInfo();
        info.insert(QStringLiteral("access"), kAccess);
        QCOMPARE(courseColumn(kCid, QStringLiteral("info")).toString().toUtf8(), QJsonDocument(info).toJson(QJsonDocument::Compact));
        QCOMPARE(courseColumn(kCid, QStringLiteral("data")).toByteArray(),
                 QJsonDocument(courseData(m_lessonSize)).toJson(QJsonDocument::Compact));
        QCOMPARE(courseColumn(kCid, QStringLiteral("sync")).toLongLong(), kStamp);
        QVERIFY(courseColumn(kCid, QStringLiteral("last")).toLongLong() >= before);

        // The page: numbers run on across sections, the hidden element is absent.
        SCourse *page = win.side()->course();
        QVERIFY(page && !page->isHidden());
        QStringList names;
        for (WContent *w : page->contentWidget()->findChildren<WContent *>())
            names << w->nameLabel()->text();
        QCOMPARE(names, QStringList({QStringLiteral("1. درس اول"), QStringLiteral("2. درس دوم"), QStringLiteral("3. آزمون"),
                                     QStringLiteral("4. متن")}));
        QVERIFY(!itemWidget(win, kHidden));

        // Every picture lands in data/ and was asked for once.
        const QDir data(m_folder + QStringLiteral("/data"));
        for (const QString &name : kPictures) {
            QTRY_VERIFY_WITH_TIMEOUT(data.exists(name), kReplyTimeoutMs);
            QFile f(data.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), picture(name));
            QCOMPARE(pictureRequests(m_server, name), 1);
        }

        // Back to the list: the course just opened comes first now.
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QVERIFY(!win.courseOpen());
        listed = win.side()->courses()->entries();
        QCOMPARE(listed.first()->cid(), kCid);

        // A second opening sends the stored stamp, gets no documents, fetches no pictures.
        const QByteArray storedData = courseColumn(kCid, QStringLiteral("data")).toByteArray();
        QStringList fetched; // paths of every transfer of the window that ended
        QObject seen;
        connect(win.network(), &QNetworkAccessManager::finished, &seen,
                [&fetched](QNetworkReply *reply) { fetched << reply->url().path(); });
        QVERIFY(openAndWait(win, kCid));
        const QJsonArray again = requestsOfKind(m_server, 11);
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(1).toObject().value(QStringLiteral("body")).toString().toLatin1(),
                 QByteArray(QByteArray("\x0b\x01", 2) + kLid + kCid + be64(kStamp)).toHex());
        QVERIFY(itemWidget(win, kFirst));
        QCOMPARE(courseColumn(kCid, QStringLiteral("data")).toByteArray(), storedData);
        // A picture transfer would have been started by now: finished, or still under way.
        for (QNetworkReply *reply : win.network()->findChildren<QNetworkReply *>())
            fetched << reply->url().path();
        QVERIFY2(!fetched.join(QLatin1Char(' ')).contains(QStringLiteral("/img/")), qPrintable(fetched.join(QLatin1Char(' '))));
        for (const QString &name : kPictures)
            QCOMPARE(pictureRequests(m_server, name), 1);
    }

    void refusedOpenings_data()
    {
        QTest::addColumn<QByteArray>("cid");
        QTest::addColumn<int>("code");
        QTest::newRow("server answers 550") << kRefusedCid << 550;
        QTest::newRow("no such course in the library") << QByteArray::fromHex("5a17c0de00000000000000ff") << 561;
    }
    void refusedOpenings()
    {
        QFETCH(QByteArray, cid);
        QFETCH(int, code);
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, cid));
        QVERIFY(!win.courseOpen());
        MError *error = win.mainArea()->errorView();
        QVERIFY(!error->isHidden());
        QCOMPARE(error->messageLabel()->text(), MError::row(code, 0, QString()).message);
        // The list stays: no course page.
        QVERIFY(!win.side()->courses()->isHidden());
        QVERIFY(!win.side()->course() || win.side()->course()->isHidden());
    }

    // A lesson streamed from the lesson server: watched, jumped, stopped by the back button.
    void watchRecordOfAStreamedLesson()
    {
        QVERIFY(m_server.reset());
        QFile::remove(m_folder + QLatin1Char('/') + kFirst + QStringLiteral(".velt"));
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
        QCOMPARE(win.currentItem()->hexId(), kFirst);
        // The desktop's media controls name the lesson and its course (and show the course
        // picture once it has arrived).
        const MediaKeys::Track track = win.mediaKeys()->track();
        QCOMPARE(track.title, QStringLiteral("درس اول"));
        QCOMPARE(track.album, QStringLiteral("دوره آزمایشی"));
        QCOMPARE(track.seconds, kLessonSeconds);
        QVERIFY2(track.artPath.isEmpty() || track.artPath.endsWith(QStringLiteral("/data/cover.png")), qPrintable(track.artPath));
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 7, kPlayTimeoutMs);

        // The lesson came from a numbered lesson server, from byte 0.
        bool streamed = false;
        for (const QJsonValue v : m_server.requests()) {
            const QJsonObject r = v.toObject();
            streamed |= r.value(QStringLiteral("host")).toString().startsWith(QStringLiteral("dl"))
                && r.value(QStringLiteral("path")).toString()
                    == QStringLiteral("/%1/%2/%3/%4.velt").arg(QString::fromLatin1(kLid.toHex()), kAccess,
                                                              QString::fromLatin1(kCid.toHex()), kFirst);
        }
        QVERIFY(streamed);

        // Jump ahead and watch a few seconds more; the engine reports the jump.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_folder + QLatin1Char('/') + kFirst + QStringLiteral(".velt")).size() == m_lessonSize,
                                 kPlayTimeoutMs);
        const int jumpFrom = log->seconds.size();
        win.mainArea()->foot()->seekSlider()->setValue(20); // as a click on the slider does
        QTRY_VERIFY_WITH_TIMEOUT(log->seconds.size() > jumpFrom && log->jumped(), kPlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 27, kPlayTimeoutMs);

        // The back button stops the lesson and leaves the course.
        QTest::mouseClick(win.side()->course()->backButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        QTRY_VERIFY(!win.mainArea()->lessonLoaded());
        QVERIFY(!win.currentItem());
        QVERIFY(!win.side()->courses()->isHidden());

        // Segments as the window heard them: from the start to the last second before the
        // jump, from the jump target to the last second before the stop.
        int beforeJump = 0;
        int jumpTarget = -1;
        for (const auto &s : log->seconds) {
            if (s.second) {
                jumpTarget = s.first;
                break;
            }
            beforeJump = s.first;
        }
        const int end = log->last();
        QVERIFY2(jumpTarget >= 19 && end > jumpTarget + 5 && beforeJump > 5,
                 qPrintable(QStringLiteral("watched to %1, jumped to %2, stopped at %3").arg(beforeJump).arg(jumpTarget).arg(end)));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, kReplyTimeoutMs);
        const QJsonObject upload = m_server.uploads().first().toObject();
        QCOMPARE(upload.value(QStringLiteral("kind")).toInt(), 100);
        QCOMPARE(upload.value(QStringLiteral("lid")).toString(), QString::fromLatin1(kLid.toHex()));
        QCOMPARE(upload.value(QStringLiteral("lesson")).toString(), kFirst);
        const QJsonArray segments{QJsonArray{0, units(beforeJump)}, QJsonArray{units(jumpTarget), units(end)}};
        QCOMPARE(upload.value(QStringLiteral("segments")).toArray(), segments);
        QTRY_VERIFY(vltest::uploadBodies().isEmpty()); // delivered, so deleted
        QCOMPARE(resumePosition(kFirst).toInt(), end);
    }

    // The video surface comes with the course, not with the course picture: a lesson opened
    // while the picture is held up on the server shows its pictures, and the picture arriving
    // while the lesson plays neither hides them nor covers them.
    void lessonBeforeTheCoursePicture()
    {
        placeFirstLesson();
        // A picture the image view can show, so that one shown over the lesson would cover it.
        const QString served = m_content + QStringLiteral("/open/img/cover.png");
        QImage real(64, 36, QImage::Format_RGB32);
        real.fill(Qt::darkCyan);
        QVERIFY(real.save(served, "PNG"));
        auto restore = qScopeGuard([this, served] {
            QFile file(served);
            if (file.open(QIODevice::WriteOnly))
                file.write(picture(QStringLiteral("cover.png")));
            file.close();
            m_server.reload();
        });
        QVERIFY(m_server.reload());
        QVERIFY(m_server.setFaults({QJsonObject{{"path", "/img/cover.png"}, {"action", "stall"}, {"seconds", kPictureHeldSeconds}}}));
        Win win(vltest::winParts());
        win.resize(900, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        QVERIFY(openAndWait(win, kCid));
        const QString cover = m_folder + QStringLiteral("/data/cover.png");
        QVERIFY(!QFile::exists(cover));

        QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
        auto *surface = dynamic_cast<MVideoC *>(win.mainArea()->video());
        QVERIFY(surface);
        QVERIFY(surface->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs);
        QVERIFY(win.mainArea()->imageView()->isHidden());

        // The stall ends: the picture is answered (the file is renamed into place just before
        // the window is told).
        QVERIFY(!QFile::exists(cover));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cover), kPictureHeldSeconds * 1000 + kReplyTimeoutMs);
        QVERIFY(win.mainArea()->lessonLoaded());
        QCOMPARE(win.mainArea()->video(), static_cast<MVideo *>(surface));
        QVERIFY(surface->isVisible());
        QVERIFY(win.mainArea()->imageView()->isHidden());
        surface->paint(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(surface->frame() != nullptr, kPlayTimeoutMs); // pictures still come

        // After the lesson the course picture is what the area shows.
        win.engine()->stop(false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
        QVERIFY(!win.mainArea()->imageView()->isHidden());
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
    }

    // With "pcont" on, the saved position is where the lesson starts again.
    void resumePositionIsUsed()
    {
        const int saved = 12;
        QVERIFY(kLessonSeconds - saved > 30);
        LessonSession::storeResumePosition(QByteArray::fromHex(kFirst.toLatin1()), saved);
        Config::instance()->set(QStringLiteral("pcont"), 1);
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!log->seconds.isEmpty(), kPlayTimeoutMs);
        Config::instance()->set(QStringLiteral("pcont"), 0);
        // The engine seeks to the keyframe at or before it (one a second in these files).
        QVERIFY2(log->seconds.first().first >= saved - 1 && log->seconds.first().first <= saved,
                 qPrintable(QStringLiteral("first second %1, saved %2").arg(log->seconds.first().first).arg(saved)));
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
    }

    // The example of the watch record: 0-120 s, a jump to 600 s, 610 s. The lesson really
    // starts and stops in the engine; the seconds in between are handed to the window as
    // the engine's Playing reports while the engine is paused (the lesson is shorter).
    void watchRecordExample()
    {
        QVERIFY(m_server.reset());
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kSecond), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!log->seconds.isEmpty(), kPlayTimeoutMs);
        QVERIFY(!win.engine()->setPlaying(0));
        // Reports already on their way arrive; none follow while paused.
        int heard = -1;
        while (heard != log->seconds.size()) {
            heard = log->seconds.size();
            QTest::qWait(1000);
        }
        emit win.engine()->Playing(120, false);
        emit win.engine()->Playing(600, true);
        emit win.engine()->Playing(610, false);
        QTest::mouseClick(win.side()->course()->backButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        QCOMPARE(log->last(), 610); // nothing of the engine's came in between

        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, kReplyTimeoutMs);
        const QJsonObject upload = m_server.uploads().first().toObject();
        // In units of 5 seconds: 0-120 s is (0, 24), 600-610 s is (120, 122).
        QCOMPARE(upload.value(QStringLiteral("segments")).toArray(),
                 QJsonArray({QJsonArray{0, 24}, QJsonArray{120, 122}}));
        QCOMPARE(upload.value(QStringLiteral("body")).toString().toLatin1(),
                 QByteArray(QByteArray("\x64\x01", 2) + kLid + QByteArray::fromHex(kSecond.toLatin1())
                            + QByteArray::fromHex("00000018" "0078007a"))
                     .toHex());
        QCOMPARE(resumePosition(kSecond).toInt(), 610);
    }

    // Offline: the course opens from what is stored with notice 18; a watch record waits in
    // the outbox across a restart of the window, survives an HTTP 500, and then goes out.
    void offlineOpeningAndTheOutbox()
    {
        refreshOnce();
        placeFirstLesson();
        m_server.stop();
        QByteArray body;
        {
            Win win(vltest::winParts());
            PlayLog *log = follow(win, &win);
            QVERIFY(openAndWait(win, kCid));
            QVERIFY(win.courseOpen());
            MError *error = win.mainArea()->errorView();
            QVERIFY(!error->isHidden());
            QCOMPARE(error->messageLabel()->text(), MError::row(18, int(QNetworkReply::ConnectionRefusedError), QString()).message);
            QVERIFY(!error->retryCourseButton()->isHidden());
            QVERIFY(itemWidget(win, kFirst) && itemWidget(win, kGated));

            // The lesson's file is complete in the course folder.
            QSignalSpy sends(win.outbox(), &Outbox::finished);
            QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 7, kPlayTimeoutMs);
            QTest::mouseClick(win.side()->course()->backButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
            // The send has failed and kept the row.
            QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, kReplyTimeoutMs);
            QCOMPARE(sends.first().at(1).toBool(), false);
            QCOMPARE(vltest::uploadBodies().size(), 1);
            body = vltest::uploadBodies().first();
            QVERIFY(body.startsWith(QByteArray(QByteArray("\x64\x01", 2) + kLid + QByteArray::fromHex(kFirst.toLatin1()))));
        }

        // The server is back but answers the record with 500: the row stays.
        QVERIFY2(startServer(), qPrintable(m_server.errorString()));
        QVERIFY(m_server.setFaults(QJsonArray{QJsonObject{{"kind", 100}, {"status", 500}}}));
        {
            Win win(vltest::winParts());
            // The window sends its stored rows while it is built; their answers come later.
            QSignalSpy sends(win.outbox(), &Outbox::finished);
            QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, kReplyTimeoutMs);
            QCOMPARE(sends.first().at(1).toBool(), false);
            QCOMPARE(requestsOfKind(m_server, 100).size(), 1);
            QCOMPARE(vltest::uploadBodies(), QList<QByteArray>{body});
            QVERIFY(m_server.uploads().isEmpty());
        }
        // The next start delivers it unchanged and deletes the row.
        {
            Win win(vltest::winParts());
            QSignalSpy sends(win.outbox(), &Outbox::finished);
            QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, kReplyTimeoutMs);
            QCOMPARE(sends.first().at(1).toBool(), true);
            QCOMPARE(m_server.uploads().size(), 1);
            QCOMPARE(m_server.uploads().first().toObject().value(QStringLiteral("body")).toString().toLatin1(), body.toHex());
            QTRY_VERIFY(vltest::uploadBodies().isEmpty());
        }
    }

    // The notice of an offline opening offers "Retry", which refreshes the open course again.
    void retryAfterAnOfflineOpening()
    {
        refreshOnce();
        m_server.stop();
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kCid));
        MError *error = win.mainArea()->errorView();
        QVERIFY(!error->isHidden());
        QVERIFY(!error->retryCourseButton()->isHidden());
        QVERIFY2(startServer(), qPrintable(m_server.errorString()));
        QTest::mouseClick(error->retryCourseButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.side()->isEnabled() && requestsOfKind(m_server, 11).size() == 1, kReplyTimeoutMs);
        QCOMPARE(requestsOfKind(m_server, 11).first().toObject().value(QStringLiteral("body")).toString().toLatin1(),
                 QByteArray(QByteArray("\x0b\x01", 2) + kLid + kCid + be64(kStamp)).toHex());
        QVERIFY(win.courseOpen());
        QVERIFY(error->isHidden());
        QVERIFY(itemWidget(win, kFirst));
    }

    void gatedItemAsksForTheExam()
    {
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kGated), Qt::LeftButton);
        MError *error = win.mainArea()->errorView();
        QVERIFY(!error->isHidden());
        QCOMPARE(error->messageLabel()->text(), MError::row(5, 0, QString()).message);
        QVERIFY(!error->examButton()->isHidden());
        QCOMPARE(error->examButton()->text(), QStringLiteral("Go to Exam"));
        QVERIFY(!win.currentItem());
        QTest::mouseClick(error->examButton(), Qt::LeftButton);
        QVERIFY(win.currentItem());
        QCOMPARE(win.currentItem()->hexId(), kExam);
        QVERIFY(itemWidget(win, kExam)->isCurrent());
    }

    // The record of a lesson still stopping when the next course opens belongs to its own course.
    void watchRecordKeepsItsCourseAcrossAQuickSwitch()
    {
        QVERIFY(m_server.reset());
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 7, kPlayTimeoutMs);
        // Back and straight into a course of another key, before the engine has stopped.
        QTest::mouseClick(win.side()->course()->backButton(), Qt::LeftButton);
        win.openCourse(kOtherLid, kCid);
        QTRY_VERIFY_WITH_TIMEOUT(win.side()->isEnabled() && win.engine()->pendingJobs() == 0, kReplyTimeoutMs);
        QVERIFY(win.courseOpen());
        QCOMPARE(win.lid(), kOtherLid);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 1, kReplyTimeoutMs);
        const QJsonObject upload = m_server.uploads().first().toObject();
        QCOMPARE(upload.value(QStringLiteral("lesson")).toString(), kFirst);
        QCOMPARE(upload.value(QStringLiteral("lid")).toString(), QString::fromLatin1(kLid.toHex()));
    }

    // "Delete File" on the lesson playing: it stops first, then both of its files go.
    void deleteFileOfThePlayingLesson()
    {
        placeFirstLesson();
        const QString file = m_folder + QLatin1Char('/') + kFirst + QStringLiteral(".velt");
        QFile low(m_folder + QLatin1Char('/') + kFirst + QStringLiteral("L.velt"));
        QVERIFY(low.open(QIODevice::WriteOnly));
        low.close();
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        auto *media = qobject_cast<WMedia *>(itemWidget(win, kFirst));
        QVERIFY(media);
        QTest::mouseClick(media, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);

        std::unique_ptr<QMenu> menu(media->buildMenu());
        QAction *remove = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Delete File"))
                remove = a;
        QVERIFY(remove);
        remove->trigger();
        auto *dialog = win.findChild<WMessage *>();
        QVERIFY(dialog);
        QPushButton *confirm = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Confirm"))
                confirm = b;
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(win.engine()->pendingJobs(), 0);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!low.exists());
        QTRY_VERIFY(!win.mainArea()->lessonLoaded());
        QVERIFY(!win.currentItem());
    }

    // "Redownload" on a broken lesson file asks first and reopens nothing before the answer;
    // "Confirm" removes the file, and only then the lesson opens again and comes anew from
    // the lesson servers.
    void redownloadAfterABrokenFile()
    {
        QVERIFY(m_server.reset());
        const QString file = m_folder + QLatin1Char('/') + kSecond + QStringLiteral(".velt");
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(QByteArray(int(m_lessonSize), 'x')); // the full length, so nothing is fetched
        broken.close();
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        vltest::QueuedSpy starting(win.engine(), &Engine::Starting);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kSecond), Qt::LeftButton);
        MError *view = win.mainArea()->errorView();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isHidden(), kPlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        QVERIFY(!view->redownloadButton()->isHidden());
        QCOMPARE(starting.count(), 1);

        QTest::mouseClick(view->redownloadButton(), Qt::LeftButton);
        auto *dialog = win.findChild<WMessage *>();
        QVERIFY(dialog);
        QTest::qWait(300);
        QCOMPARE(starting.count(), 1);
        QVERIFY(QFile::exists(file));
        QPushButton *confirm = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Confirm"))
                confirm = b;
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);
        QCOMPARE(starting.count(), 2);
        bool fromStart = false;
        for (const QJsonValue v : m_server.requests()) {
            const QJsonObject r = v.toObject();
            fromStart |= r.value(QStringLiteral("path")).toString().endsWith(kSecond + QStringLiteral(".velt"))
                         && r.value(QStringLiteral("query")).toString().startsWith(QStringLiteral("bytes=0&"));
        }
        QVERIFY(fromStart);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() == m_lessonSize, kPlayTimeoutMs);
        QFile fresh(file);
        QVERIFY(fresh.open(QIODevice::ReadOnly));
        QVERIFY(!fresh.readAll().startsWith("xxxx"));
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
    }

    // A lesson the lesson servers refuse before it plays a second keeps the position saved
    // before: a failed opening is no reason to forget where the student was.
    void refusedLessonKeepsItsPosition()
    {
        QSqlQuery saved;
        saved.prepare(QStringLiteral("REPLACE INTO metas (id, key, num) VALUES (?, 0, 42)"));
        saved.addBindValue(QByteArray::fromHex(kSecond.toLatin1()));
        QVERIFY(saved.exec());
        QFile::remove(m_folder + QLatin1Char('/') + kSecond + QStringLiteral(".velt"));
        QVERIFY(m_server.setFaults({QJsonObject{{"host", "dl*"}, {"status", 583}, {"count", 0}}}));
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kSecond), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!win.mainArea()->errorView()->isHidden(), kPlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0 && !win.currentItem(), kPlayTimeoutMs);
        QCOMPARE(resumePosition(kSecond).toInt(), 42);
        QVERIFY(m_server.setFaults({}));
        win.closeCourse(0);
    }

    // "Add to Download List" queues the lesson in the window's own queue, which fetches it in
    // the night window; opening that very lesson stops the queue's transfer before the player
    // opens the file, and once the lesson stops the queue finishes the file.
    void queuedLessonMakesWayForPlayback()
    {
        const QString file = m_folder + QLatin1Char('/') + kSecond + QStringLiteral(".velt");
        QFile::remove(file);
        Config::instance()->set(QStringLiteral("dlfrom"), 0);
        Config::instance()->set(QStringLiteral("dltill"), 24);
        auto off = qScopeGuard([] { Config::instance()->set(QStringLiteral("dlfrom"), -1); });
        // The queue's first request is slow; everything after it (the player's) is not.
        QVERIFY(m_server.setFaults({QJsonObject{{"host", "dl*"}, {"action", "throttle"}, {"rate", 20000}}}));
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        DownloadQueue *queue = win.side()->downloads()->queue();
        QVERIFY(queue->windowOpen());
        auto *media = qobject_cast<WMedia *>(itemWidget(win, kSecond));
        QVERIFY(media);
        std::unique_ptr<QMenu> menu(media->buildMenu());
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Add to Download List"));
        menu->actions().first()->trigger();
        QCOMPARE(queue->entries().size(), size_t(1));
        QCOMPARE(queue->entries().front().size, m_lessonSize);
        QCOMPARE(queue->entries().front().mid, QByteArray::fromHex(kSecond.toLatin1()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, kReplyTimeoutMs);
        QVERIFY(queue->busy());

        QTest::mouseClick(media, Qt::LeftButton);
        QVERIFY(!queue->busy()); // let go of the file before the player was asked to open it
        QVERIFY(queue->paused());
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 1, kPlayTimeoutMs);
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        // The engine's stop reaches the session (and so the queue) through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!queue->paused(), kPlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(queue->entries().empty(), kPlayTimeoutMs);
        QFile done(file), original(m_media);
        QVERIFY(done.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QVERIFY(done.readAll() == original.readAll());
        QStringList queueQueries;
        for (const QJsonValue v : m_server.requests()) {
            const QString query = v.toObject().value(QStringLiteral("query")).toString();
            if (query.startsWith(QLatin1String("r=")))
                queueQueries << v.toObject().value(QStringLiteral("path")).toString() + QLatin1Char('?') + query;
        }
        QVERIFY(!queueQueries.isEmpty());
        QCOMPARE(queueQueries.first(), QStringLiteral("/%1/%2/%3/%4.velt?r=0&f=3&v=24&bytes=0")
                                           .arg(QString::fromLatin1(kLid.toHex()), kAccess, QString::fromLatin1(kCid.toHex()), kSecond));
        QVERIFY(m_server.setFaults({}));
    }

    // Closing the window after the lesson stopped keeps the position it was stopped at.
    // Runs last: closing the window ends the application's event loop for good.
    void closingAfterAStoppedLessonKeepsItsPosition()
    {
        Win win(vltest::winParts());
        PlayLog *log = follow(win, &win);
        QVERIFY(openAndWait(win, kCid));
        QTest::mouseClick(itemWidget(win, kFirst), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log->last() >= 3, kPlayTimeoutMs);
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        // The engine's stop report is queued behind its last job: the position is stored when
        // the window hears it, which a loaded machine may take a moment longer to reach.
        QTRY_VERIFY_WITH_TIMEOUT(resumePosition(kFirst).toInt() >= 3, kPlayTimeoutMs);
        const int stoppedAt = resumePosition(kFirst).toInt();
        QVERIFY(win.lastLesson());
        win.close();
        QVERIFY(win.isHidden());
        QCOMPARE(resumePosition(kFirst).toInt(), stoppedAt);
    }
};

VL_TEST_MAIN(TestLibraryE2E)
#include "tst_library_e2e.moc"
