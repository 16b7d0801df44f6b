// What the library must never do, shown end to end with the real window and the reference
// server: take another course's lesson files, leave the user on a dead page after a failed
// opening, keep items or records under ids that name nothing, read local files for course
// pictures, or freeze on an answer too large to use.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "chrome/bbutton.h"
#include "chrome/stylesheet.h"
#include "chrome/wmain.h"
#include "core/config.h"
#include "core/course.h"
#include "core/courselibrary.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/pictures.h"
#include "core/refresh.h"
#include "core/requests.h"
#include "library/scourse.h"
#include "library/scourses.h"
#include "library/sdownloads.h"
#include "settings/ssettings.h"
#include "library/waddcourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "player/engine.h"
#include "tests/support/media.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"
#include "tests/support/wintest.h"
#include "views/merror.h"
#include "views/mimage.h"
#include "views/mtext.h"
#include "tests/support/winparts.h"
#include "window/win.h"

namespace {
// An upper bound, not a delay: the waits that use it return as soon as their condition holds, so a
// passing run seldom comes near 20 seconds.
constexpr int kReplyTimeoutMs = 20000;
constexpr int kPlayTimeoutMs = 30000;
// Serves twice: as the length of the generated clip and, times 1000, as the "time" field of each
// lesson (30 becomes 30000), so document and media agree.
constexpr int kLessonSeconds = 30;

// Shared by all the courses below, which therefore differ in cid alone. Both kinds of id are 24
// hex digits, that is 12 bytes.
const QByteArray kLid = QByteArray::fromHex("5afe00000000000000000001");
const QByteArray kFirstCid = QByteArray::fromHex("5afe000000000000000000a1");
const QByteArray kSecondCid = QByteArray::fromHex("5afe000000000000000000b1");
const QByteArray kOddCid = QByteArray::fromHex("5afe000000000000000000c1");
const QByteArray kPicturesCid = QByteArray::fromHex("5afe000000000000000000d1");
const QByteArray kLargeCid = QByteArray::fromHex("5afe000000000000000000e1");
const QString kAccess = QStringLiteral("00112233445566778899aabbccddeeff");

const QString kFirstLesson = QStringLiteral("5afe0000000000000000a001");
const QString kSecondLesson = QStringLiteral("5afe0000000000000000b001");
const QString kGoodLesson = QStringLiteral("5afe0000000000000000c001");
const QString kStray = QStringLiteral("5afe0000000000000000f001"); // named by no course

// Builds one video entry of a course document. An undefined id leaves the "_id" key out, which is
// a different case from an id that is present but empty; the odd course uses both.
QJsonObject lesson(const QJsonValue &id, const QString &name, qint64 size)
{
    QJsonObject e{{"type", "vid"}, {"name", name}, {"stat", 1}, {"time", kLessonSeconds * 1000}, {"size", QJsonArray{size, 0}}};
    if (!id.isUndefined())
        e.insert(QStringLiteral("_id"), id);
    return e;
}

// The stamp is what the tests raise to make the server's copy newer than the stored one. After a
// successful refresh it is found again in the row's sync column.
QJsonObject courseFile(const QByteArray &cid, const QJsonObject &info, const QJsonArray &data, qint64 stamp = 1)
{
    return QJsonObject{{"lid", QString::fromLatin1(kLid.toHex())}, {"cid", QString::fromLatin1(cid.toHex())},
                       {"access", kAccess}, {"stamp", double(stamp)}, {"info", info}, {"data", data}};
}

// A 64 by 64 picture. Tests recognise it later by that width and by its byte count, so a change of
// size here must be carried into pictureNames.
QByteArray pngBytes()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The "lid:cid" form in hex that addCourse takes, while the database columns and openCourse use
// the raw bytes.
QString hexKey(const QByteArray &cid)
{
    return QString::fromLatin1(kLid.toHex()) + QLatin1Char(':') + QString::fromLatin1(cid.toHex());
}

// Picks from the server's own request log, so it shows what really went over the wire and not what
// the window believes it asked for.
QJsonArray requestsTo(vltest::RefServer &server, const QString &pathPrefix)
{
    QJsonArray out;
    for (const QJsonValue v : server.requests()) {
        if (v.toObject().value(QStringLiteral("path")).toString().startsWith(pathPrefix))
            out.append(v);
    }
    return out;
}

using vltest::itemWidget;

QVariant courseColumn(const QByteArray &cid, const QString &column)
{
    return vltest::courseColumn(kLid, cid, column);
}

bool openAndWait(Win &win, const QByteArray &cid)
{
    return vltest::openAndWait(win, kLid, cid, kReplyTimeoutMs);
}

// Null when the courses list has no entry for this cid; callers check the result before clicking
// it.
WCourse *entryOf(Win &win, const QByteArray &cid)
{
    for (WCourse *entry : win.side()->courses()->entries()) {
        if (entry->cid() == cid)
            return entry;
    }
    return nullptr;
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write("partial lesson");
}

// The longest stretch the event loop went without turning, while it runs.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        // The clock must run before the first tick, because restart() needs a started timer to
        // give a meaningful value.
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // restart() returns the time since the previous tick and begins the next measurement.
            // With ticks at 10 and 20 ms and then a block of 400 ms, the late tick reports about
            // 400 and that becomes the maximum.
            m_longest = qMax(m_longest, m_clock.restart());
        });
        m_timer.start();
    }
    // A pause counts once the tick after it has run; about 10 ms is the normal value of an idle
    // loop.
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class TestLibrarySafety : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    // Folder the server reads its courses from; tests rewrite single courses in it.
    QString m_content;
    QMap<QByteArray, QString> m_folders; // cid -> course folder
    // Every served lesson file has these bytes, and their count goes into the "size" field, so the
    // announced size matches the download.
    QByteArray m_media;

    // Uses the size of m_media, so it gives a true document only after initTestCase has read the
    // clip.
    QJsonArray firstData() const
    {
        return QJsonArray{lesson(kFirstLesson, QStringLiteral("درس اول"), m_media.size())};
    }
    QJsonArray secondData() const
    {
        return QJsonArray{lesson(kSecondLesson, QStringLiteral("درس دوم"), m_media.size())};
    }

private slots:
    // A skip here skips every test of the class. The order matters: the clip is read first because
    // the documents quote its size, and the server starts once the course folders exist.
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the PulseAudio null sink of the test session (run scripts/test.sh)");
        qApp->setStyleSheet(globalStyleSheet());
        const QString media = vltest::makeMedia({QStringLiteral("safety.mp4"), kLessonSeconds, QStringLiteral("160x90"), true, 10});
        QVERIFY(!media.isEmpty());
        QFile file(media);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_media = file.readAll();

        m_content = vltest::scratchDir(QStringLiteral("content"));
        const QJsonObject plainInfo{{"name", "دوره"}};
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("first"), courseFile(kFirstCid, plainInfo, firstData()),
                                               {{kFirstLesson + QStringLiteral(".velt"), m_media}}));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("second"), courseFile(kSecondCid, plainInfo, secondData()),
                                               {{kSecondLesson + QStringLiteral(".velt"), m_media}}));
        // Ids of 0, 13 and 16 bytes, with letters that are no hex digits, around one good lesson.
        const QJsonArray odd{
            lesson(QJsonValue(QJsonValue::Undefined), QStringLiteral("no id"), m_media.size()),
            lesson(QString(), QStringLiteral("0 bytes"), m_media.size()),
            lesson(QStringLiteral("5afe0000000000000000c00113"), QStringLiteral("13 bytes"), m_media.size()),
            lesson(QStringLiteral("5afe0000000000000000c0010000beef"), QStringLiteral("16 bytes"), m_media.size()),
            lesson(QStringLiteral("5afe0000000000000000c0zz"), QStringLiteral("not hex"), m_media.size()),
            lesson(kGoodLesson, QStringLiteral("good"), m_media.size()),
            QJsonObject{{"type", "exm"}, {"_id", "5afe0000000000000000e00113"}, {"name", "13-byte exam"}, {"stat", 1},
                        {"exam", QJsonObject{{"preq", 1}}}},
            QJsonObject{{"type", "txt"}, {"name", "text"}, {"stat", 1}, {"text", "<p>t</p>"}},
        };
        // Only the good lesson gets a file; the other entries are there to be dropped before
        // anything asks for their media.
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("odd"), courseFile(kOddCid, plainInfo, odd),
                                               {{kGoodLesson + QStringLiteral(".velt"), m_media}}));
        // Holds the two pictures that pictureNames expects to be fetched. The unsafe names have no
        // file here, and for them no request at all is expected.
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("pictures"), courseFile(kPicturesCid, plainInfo, {}),
                                               {}, {{QStringLiteral("q1..v2.png"), pngBytes()},
                                                    {QStringLiteral("تصویر درس +1.png"), pngBytes()}}));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("large"),
                                               courseFile(kLargeCid, plainInfo, QJsonArray{QJsonObject{{"type", "txt"}, {"stat", 1}}})));
        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
    }

    // A fresh library for every test: each course in a folder of its own.
    void init()
    {
        // The database has to be closed before its folder is wiped, and opened again before
        // addCourse, which writes to it. Loading the configuration after the wipe drops values
        // left by the test before.
        vltest::closeDatabase();
        vltest::wipeDataFolder();
        QCOMPARE(openDatabase(), int(DbOk));
        Config::instance()->load();
        Config::instance()->set(QStringLiteral("pcont"), 0);
        m_folders.clear();
        const QList<QPair<QByteArray, QString>> courses{{kFirstCid, "first"}, {kSecondCid, "second"}, {kOddCid, "odd"},
                                                        {kPicturesCid, "pictures"}, {kLargeCid, "large"}};
        for (const auto &course : courses) {
            m_folders.insert(course.first, vltest::scratchDir(QStringLiteral("library/") + course.second));
            QCOMPARE(int(addCourse(hexKey(course.first), m_folders.value(course.first))), int(AddCourseOk));
        }
        // failedRetryLeavesAWorkingList stops the server for a while; if it fails in that stretch,
        // this test finds no server to reset.
        if (m_server.isRunning())
            QVERIFY(m_server.reset());
    }

    // An earlier version let two courses share a folder. Opening either of them removes no
    // lesson file of the other; the clean-up waits until both courses' lessons are known.
    void sharedFolderKeepsEveryCoursesLessons()
    {
        const QString shared = m_folders.value(kFirstCid);
        QSqlQuery force;
        force.prepare(QStringLiteral("UPDATE courses SET path = ? WHERE cid = ?"));
        force.addBindValue(shared);
        force.addBindValue(kSecondCid);
        QVERIFY(force.exec());
        const QDir dir(shared);
        const QStringList lessonFiles{kFirstLesson + ".velt", kFirstLesson + "L.velt", kSecondLesson + ".velt",
                                      kSecondLesson + "L.velt"};
        for (const QString &name : lessonFiles + QStringList{kStray + ".velt"})
            touch(dir.filePath(name));

        Win win(vltest::winParts());
        // The second course was never refreshed: its lessons are unknown, so nothing goes.
        QVERIFY(openAndWait(win, kFirstCid));
        QVERIFY(win.courseOpen());
        for (const QString &name : lessonFiles + QStringList{kStray + ".velt"})
            QVERIFY2(dir.exists(name), qPrintable(name));
        win.closeCourse(0);

        // Now both are known: only the file no course names goes.
        QVERIFY(openAndWait(win, kSecondCid));
        QVERIFY(win.courseOpen());
        for (const QString &name : lessonFiles)
            QVERIFY2(dir.exists(name), qPrintable(name));
        QVERIFY(!dir.exists(kStray + ".velt"));
        win.closeCourse(0);

        QVERIFY(openAndWait(win, kFirstCid));
        for (const QString &name : lessonFiles)
            QVERIFY2(dir.exists(name), qPrintable(name));
        win.closeCourse(0);
    }

    // Offline opening (notice 18), "Retry", and the server now refuses: the sidebar shows the
    // courses list, and every page's buttons work again.
    void failedRetryLeavesAWorkingList_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("550") << 550;
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
    }
    void failedRetryLeavesAWorkingList()
    {
        QFETCH(int, status);
        {
            Win first(vltest::winParts()); // stores the documents, so the offline opening has a page to show
            QVERIFY(openAndWait(first, kFirstCid));
        }
        m_server.stop();
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kFirstCid));
        QVERIFY(win.courseOpen());
        MError *error = win.mainArea()->errorView();
        QCOMPARE(error->messageLabel()->text(), MError::row(Error::Offline, int(QNetworkReply::ConnectionRefusedError), QString()).message);
        QVERIFY(win.side()->course()->isVisible());

        QVERIFY2(m_server.start(m_content), qPrintable(m_server.errorString()));
        QVERIFY(m_server.setFaults(QJsonArray{QJsonObject{{"kind", 11}, {"status", status}}}));
        QTest::mouseClick(error->retryCourseButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.side()->isEnabled(), kReplyTimeoutMs);
        QVERIFY(!win.courseOpen());
        QCOMPARE(error->messageLabel()->text(), MError::row(status, 0, QString()).message);
        WSide *side = win.side();
        QVERIFY(side->courses()->isVisible());
        QVERIFY(!side->course()->isVisible());
        QVERIFY(!win.currentItem());

        QTest::mouseClick(side->courses()->downloadsButton(), Qt::LeftButton);
        QVERIFY(side->downloads()->isVisible() && !side->courses()->isVisible());
        QTest::mouseClick(side->downloads()->backButton(), Qt::LeftButton);
        QVERIFY(side->courses()->isVisible());
        QTest::mouseClick(side->courses()->settingsButton(), Qt::LeftButton);
        QVERIFY(side->settings()->isVisible() && !side->courses()->isVisible());
        QTest::mouseClick(side->settings()->backButton(), Qt::LeftButton);
        QVERIFY(side->courses()->isVisible());
        QTest::mouseClick(side->courses()->addButton(), Qt::LeftButton);
        WAddCourse *add = side->courses()->findChild<WAddCourse *>();
        QVERIFY(add && add->isVisible());
        add->closeButton()->click();

        // The course opens again from its entry, and its back button leaves it.
        WCourse *entry = entryOf(win, kFirstCid);
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.side()->isEnabled() && win.courseOpen(), kReplyTimeoutMs);
        QVERIFY(side->course()->isVisible() && !side->courses()->isVisible());
        QVERIFY(error->isHidden());
        QTest::mouseClick(side->course()->backButton(), Qt::LeftButton);
        QVERIFY(!win.courseOpen());
        QVERIFY(side->courses()->isVisible() && !side->course()->isVisible());
    }

    // Items whose id is not exactly 12 bytes are left out, nothing is stored under such an id,
    // and records of that kind left by an earlier version leave the outbox: the server refuses
    // them (400) for good, and the good record beside them is delivered.
    void malformedIdsLeaveNothingBehind()
    {
        const auto frame = [](const QByteArray &id) {
            return Frame::build(100, kLid, id + QByteArray::fromHex("00000004"));
        };
        const QByteArray good = frame(QByteArray::fromHex(kGoodLesson.toLatin1()));
        for (const QByteArray &body : {frame(QByteArray()), frame(QByteArray(13, '\x5a')), good}) {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO uploads (body) VALUES (?)"));
            q.addBindValue(body);
            QVERIFY(q.exec());
        }

        Win win(vltest::winParts());
        QSignalSpy sends(win.outbox(), &Outbox::finished);
        QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 3, kReplyTimeoutMs);
        QTRY_VERIFY(vltest::uploadBodies().isEmpty());
        QCOMPARE(m_server.uploads().size(), 1);
        QCOMPARE(m_server.uploads().first().toObject().value(QStringLiteral("body")).toString().toLatin1(), good.toHex());
        int refused = 0;
        for (const QList<QVariant> &send : qAsConst(sends))
            refused += send.at(2).toBool() ? 1 : 0;
        QCOMPARE(refused, 2);

        QVERIFY(openAndWait(win, kOddCid));
        QStringList names;
        for (WContent *w : win.side()->course()->contentWidget()->findChildren<WContent *>())
            names << w->nameLabel()->text();
        QCOMPARE(names, QStringList({QStringLiteral("1. good"), QStringLiteral("2. text")}));
        QCOMPARE(courseColumn(kOddCid, QStringLiteral("data")).toByteArray().count("\"type\":\"vid\""), 6); // stored as sent

        // The good lesson plays and stops: its rows are the only ones.
        QTest::mouseClick(itemWidget(win, kGoodLesson), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(win.mainArea()->lessonLoaded(), kPlayTimeoutMs);
        QTest::qWait(7000);
        win.closeCourse(0);
        QTRY_VERIFY_WITH_TIMEOUT(win.engine()->pendingJobs() == 0, kPlayTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads().size(), 2, kReplyTimeoutMs);
        QCOMPARE(m_server.uploads().last().toObject().value(QStringLiteral("lesson")).toString(), kGoodLesson);
        QTRY_VERIFY(vltest::uploadBodies().isEmpty());
        // Every row a lesson leaves (its position, what was heard and when) is under its own id;
        // the course keeps one row of its own, under its key (the lesson last played in it).
        QSqlQuery metas;
        metas.prepare(QStringLiteral("SELECT DISTINCT id FROM metas WHERE id <> ?"));
        metas.addBindValue(QByteArray(kLid + kOddCid));
        QVERIFY(metas.exec());
        QStringList ids;
        while (metas.next())
            ids << QString::fromLatin1(metas.value(0).toByteArray().toHex());
        QCOMPARE(ids, QStringList{kGoodLesson});
    }

    // Picture names as course documents give them: which are fetched, with which bytes on
    // the wire, and which are shown (the course picture in the main area, and the same name
    // as "/img/..." in a text page).
    void pictureNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QByteArray>("target"); // the request line's path, as sent
        QTest::newRow("absolute") << "%ABS%" << false << QByteArray();
        QTest::newRow("parent") << "../x.png" << false << QByteArray();
        QTest::newRow("down and up") << "a/../../x.png" << false << QByteArray();
        QTest::newRow("dots inside a name") << "q1..v2.png" << true << QByteArray("/img/q1..v2.png");
        QTest::newRow("Persian, spaces and plus")
            << "تصویر درس +1.png" << true
            << QByteArray("/img/%D8%AA%D8%B5%D9%88%DB%8C%D8%B1%20%D8%AF%D8%B1%D8%B3%20+1.png");
    }
    void pictureNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, fetched);
        QFETCH(QByteArray, target);
        // Real pictures wherever an unsafe name would lead: a user's folder and the course folder.
        const QString own = vltest::scratchDir(QStringLiteral("own"));
        QVERIFY(pngBytes().size() > 0);
        for (const QString &path : QStringList{own + QStringLiteral("/x.png"), m_folders.value(kPicturesCid) + QStringLiteral("/x.png")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pngBytes());
        }
        name.replace(QStringLiteral("%ABS%"), own + QStringLiteral("/x.png"));
        const QJsonArray data{QJsonObject{{"type", "txt"}, {"_id", "5afe0000000000000000d001"}, {"name", "page"}, {"stat", 1},
                                          {"text", QStringLiteral("<p>p</p><p><img src=\"/img/%1\"/></p>").arg(name.toHtmlEscaped())}}};
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("pictures"),
                                               courseFile(kPicturesCid, QJsonObject{{"name", "p"}, {"img", name}}, data, 7)));
        QVERIFY(m_server.reload());

        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kPicturesCid));
        const QString stored = m_folders.value(kPicturesCid) + QStringLiteral("/data/") + name;
        if (fetched)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(stored).size() == pngBytes().size(), kReplyTimeoutMs);
        else
            QTest::qWait(500); // time for a fetch to have started, were there one
        const QJsonArray pictures = requestsTo(m_server, QStringLiteral("/img/"));
        QCOMPARE(pictures.size(), fetched ? 1 : 0);
        if (fetched) {
            QCOMPARE(pictures.first().toObject().value(QStringLiteral("target")).toString().toLatin1(), target);
            QCOMPARE(pictures.first().toObject().value(QStringLiteral("status")).toInt(), 200);
        }

        // The course picture in the main area.
        MImage *image = win.mainArea()->imageView();
        QTRY_COMPARE_WITH_TIMEOUT(!image->isHidden(), fetched, kReplyTimeoutMs);
        if (fetched)
            QCOMPARE(image->picture().size(), QSize(64, 64));

        // The text page.
        QTest::mouseClick(win.side()->course()->contentWidget()->findChildren<WContent *>().first(), Qt::LeftButton);
        MText *text = win.mainArea()->textView();
        QVERIFY(text->isVisible());
        QCOMPARE(text->pictureWidths().size(), 1);
        if (fetched)
            QCOMPARE(text->pictureWidths().first(), 64);
        else
            QVERIFY(text->pictureWidths().first() <= 1);
        win.closeCourse(0);
    }

    // An answer over the limits (bytes, or elements) is refused with a clear error; the stored
    // row stays as it was and the window keeps turning.
    void oversizedAnswersAreRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("9 MiB description") << 0;
        QTest::newRow("200,000 items") << 1;
    }
    void oversizedAnswersAreRefused()
    {
        QFETCH(int, kind);
        const QJsonArray small{QJsonObject{{"type", "txt"}, {"stat", 1}, {"name", "one"}}};
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("large"),
                                               courseFile(kLargeCid, QJsonObject{{"name", "small"}}, small, 1)));
        QVERIFY(m_server.reload());
        Win win(vltest::winParts());
        QVERIFY(openAndWait(win, kLargeCid));
        QVERIFY(win.courseOpen());
        win.closeCourse(0);
        const QVariant info = courseColumn(kLargeCid, QStringLiteral("info"));
        const QVariant data = courseColumn(kLargeCid, QStringLiteral("data"));
        const QVariant sync = courseColumn(kLargeCid, QStringLiteral("sync"));
        QCOMPARE(sync.toLongLong(), 1);

        QJsonObject bigInfo{{"name", "large"}};
        QJsonArray bigData = small;
        if (kind == 0) {
            bigInfo.insert(QStringLiteral("desc"), QString(int(kMaxRefreshBytes) + (1 << 20), QLatin1Char('x')));
        } else {
            bigData = QJsonArray();
            for (int i = 0; i < 200000; ++i)
                bigData.append(QJsonObject{{"type", "txt"}, {"stat", 1}});
        }
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("large"), courseFile(kLargeCid, bigInfo, bigData, 2)));
        QVERIFY(m_server.reload());

        for (int attempt = 0; attempt < 2; ++attempt) {
            Heartbeat heartbeat;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(openAndWait(win, kLargeCid));
            qInfo("refused after %lld ms; the event loop's longest pause was %lld ms", clock.elapsed(), heartbeat.longestMs());
            QVERIFY(!win.courseOpen());
            QCOMPARE(win.mainArea()->errorView()->messageLabel()->text(), MError::row(Error::CourseTooLarge, 0, QString()).message);
            QVERIFY(win.side()->courses()->isVisible());
            QCOMPARE(courseColumn(kLargeCid, QStringLiteral("info")), info);
            QCOMPARE(courseColumn(kLargeCid, QStringLiteral("data")), data);
            QCOMPARE(courseColumn(kLargeCid, QStringLiteral("sync")), sync);
        }
        // The server's refresh went out each time; the window aborted or refused its answer.
        int refreshes = 0;
        for (const QJsonValue v : m_server.requests())
            refreshes += v.toObject().value(QStringLiteral("kind")).toInt() == 11 ? 1 : 0;
        QCOMPARE(refreshes, 3);
    }

    // Every other answer is limited by its kind, whatever the server sends: an update answer
    // or a picture over its limit is refused (no notice, no file), and the answers whose status
    // is their meaning (the outbox's, the exam permission's) keep working while their bodies
    // are dropped as they arrive instead of being held.
    void answersOverTheirKindsLimit()
    {
        constexpr qint64 kHeld = 64 * 1024; // what a reply may still hold when it ends
        const qint64 big = 8 * 1024 * 1024;
        QVERIFY(m_server.setFaults(QJsonArray{
            QJsonObject{{"host", "files.*"}, {"path", "/players/"}, {"status", 200}, {"body", "25-30"}, {"fill", double(big)}},
            QJsonObject{{"kind", 100}, {"status", 200}, {"fill", double(big)}},
            QJsonObject{{"kind", 50}, {"status", 200}, {"headers", QJsonObject{{"x-wait", 90}}}, {"fill", double(big)}},
            QJsonObject{{"path", "/img/*"}, {"status", 200}, {"fill", double(kMaxPictureBytes + 1024)}},
        }));
        // A watch record left over from an earlier run, sent again at the window's start.
        const QByteArray record = QByteArray::fromHex(kFirstLesson.toLatin1()) + QByteArray("\x00\x00\x00\x05", 4);
        QVERIFY(Outbox::isWellFormed(Frame::WatchRecord, record));
        {
            QSqlQuery q;
            q.prepare(QStringLiteral("INSERT INTO uploads (body) VALUES (?)"));
            q.addBindValue(Frame::build(Frame::WatchRecord + 99, kLid, record));
            QVERIFY(q.exec());
        }

        QList<QPair<QString, qint64>> held; // address and the bytes still in the reply at its end
        QObject seen;
        Win win(vltest::winParts());
        connect(win.network(), &QNetworkAccessManager::finished, &seen, [&held](QNetworkReply *reply) {
            held.append({reply->url().toString(), reply->bytesAvailable()});
        });
        // The update answer is refused unread: no notice over the main area. The leftover record
        // is delivered: the server said 200.
        QTRY_VERIFY_WITH_TIMEOUT(vltest::uploadBodies().isEmpty(), kReplyTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, kReplyTimeoutMs);
        QTest::qWait(200); // an accepted update answer would show its notice now
        QVERIFY(win.mainArea()->errorView()->isHidden());

        // The exam permission: the wait arrives, the body does not stay.
        Outbox outbox(win.network());
        int error = -1, wait = -1;
        outbox.requestExamCheck(kLid, QByteArray(12, '\x01'), [&](int e, int w) { error = e; wait = w; });
        QTRY_VERIFY_WITH_TIMEOUT(error >= 0, kReplyTimeoutMs);
        QCOMPARE(error, 0);
        QCOMPARE(wait, 90);
        QCOMPARE(held.size(), 3);
        for (const auto &reply : qAsConst(held))
            QVERIFY2(reply.second <= kHeld, qPrintable(reply.first + QStringLiteral(" held %1 bytes").arg(reply.second)));

        // A picture over its limit never becomes a file.
        PictureFetcher pictures(win.network());
        pictures.setCourseFolder(m_folders.value(kPicturesCid));
        bool done = false;
        pictures.fetchImage(QStringLiteral("huge.png"), [&done] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kReplyTimeoutMs);
        QVERIFY(!QFile::exists(m_folders.value(kPicturesCid) + QStringLiteral("/data/huge.png")));
        QCOMPARE(QDir(m_folders.value(kPicturesCid) + QStringLiteral("/data")).entryList(QDir::Files), QStringList());
        QCOMPARE(requestsTo(m_server, QStringLiteral("/img/")).size(), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// here, after the declaration.
VL_TEST_MAIN(TestLibrarySafety)
#include "tst_library_safety.moc"
