// Opening a course against the reference server, without a window: what the opening reports
// (the documents to show, or the refusal the window shows) and what it leaves in the library.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

#include "core/courseopener.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/refresh.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

namespace {
constexpr int kReplyTimeoutMs = 20000;
// The server's documents are at this stamp; the library starts one behind.
constexpr qint64 kServerStamp = 5;
constexpr qint64 kStoredStamp = 1;

const QByteArray kLid = QByteArray::fromHex("0c0e0000000000000000000a");
const QByteArray kCid = QByteArray::fromHex("0c0e000000000000000000a1");
const QByteArray kRefusedCid = QByteArray::fromHex("0c0e000000000000000000b1");
const QByteArray kCrowdedCid = QByteArray::fromHex("0c0e000000000000000000c1");
const QByteArray kMissingCid = QByteArray::fromHex("0c0e000000000000000000ff");
const QString kAccess = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kStoredInfo = QStringLiteral("{\"name\":\"Stored\"}");
const QByteArray kStoredData = "[{\"name\":\"stored page\",\"stat\":1,\"type\":\"txt\"}]";

QJsonObject courseFile(const QByteArray &cid, const QJsonArray &data, int refreshStatus = 0)
{
    return QJsonObject{{"lid", QString::fromLatin1(kLid.toHex())}, {"cid", QString::fromLatin1(cid.toHex())},
                       {"access", kAccess}, {"stamp", double(kServerStamp)}, {"refresh_status", refreshStatus},
                       {"info", QJsonObject{{"name", "Server"}}}, {"data", data}};
}

void storeCourse(const QByteArray &cid, qint64 sync)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO courses (lid, cid, data, info, path, sync) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(kLid);
    q.addBindValue(cid);
    q.addBindValue(kStoredData);
    q.addBindValue(kStoredInfo);
    q.addBindValue(vltest::scratchDir(QStringLiteral("library/") + QString::fromLatin1(cid.toHex())));
    q.addBindValue(sync);
    QVERIFY(q.exec());
}
} // namespace

class TestCourseOpener : public QObject
{
    Q_OBJECT
    vltest::RefServer m_server;
    QString m_content;

    bool startServer() { return m_server.start(m_content); }

private slots:
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        m_content = vltest::scratchDir(QStringLiteral("content"));
        const QJsonArray one{QJsonObject{{"type", "txt"}, {"stat", 1}, {"name", "server page"}}};
        QJsonArray crowded; // far more rows than a course page may hold, well under the byte limit
        for (int i = 0; i < 2 * kMaxNestedElements; ++i)
            crowded.append(QJsonObject{{"type", "txt"}, {"stat", 1}});
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("open"), courseFile(kCid, one)));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("refused"), courseFile(kRefusedCid, one, 550)));
        QVERIFY(vltest::RefServer::writeCourse(m_content, QStringLiteral("crowded"), courseFile(kCrowdedCid, crowded)));
        QVERIFY2(startServer(), qPrintable(m_server.errorString()));
    }

    void init()
    {
        // A row that stopped the server and failed before starting it again leaves it down.
        if (!m_server.reset())
            QVERIFY2(startServer(), qPrintable(m_server.errorString()));
        vltest::closeDatabase();
        vltest::wipeDataFolder();
        QCOMPARE(openDatabase(), int(DbOk));
    }

    // Each answer the window tells apart: documents (new, unchanged, or the stored ones when
    // the server cannot be reached, with the network error to show) or a refusal by code,
    // after which the library's row is as it was.
    void reportsEachAnswer_data()
    {
        QTest::addColumn<QByteArray>("cid");
        QTest::addColumn<qint64>("storedSync");
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("offlineError");
        QTest::addColumn<QString>("shown");  // the course name in the documents to show
        QTest::addColumn<QString>("stored"); // the course name in the library's row afterwards
        QTest::addColumn<qint64>("sync");    // the row's stamp afterwards

        const QJsonArray none;
        const QString refused; // nothing to show
        QTest::newRow("new documents") << kCid << kStoredStamp << none << false << 0 << 0 << "Server" << "Server" << kServerStamp;
        QTest::newRow("unchanged since the stamp") << kCid << kServerStamp << none << false << 0 << 0 << "Stored" << "Stored"
                                                   << kServerStamp;
        QTest::newRow("server unreachable") << kCid << kStoredStamp << none << true << 0
                                            << int(QNetworkReply::ConnectionRefusedError) << "Stored" << "Stored" << kStoredStamp;
        QTest::newRow("connection cut") << kCid << kStoredStamp << QJsonArray{QJsonObject{{"kind", 11}, {"action", "cut"}}}
                                        << false << 0 << int(QNetworkReply::RemoteHostClosedError) << "Stored" << "Stored"
                                        << kStoredStamp;
        QTest::newRow("course refused (550)") << kRefusedCid << kStoredStamp << none << false << 550 << 0 << refused << "Stored"
                                              << kStoredStamp;
        QTest::newRow("server error (500)") << kCid << kStoredStamp << QJsonArray{QJsonObject{{"kind", 11}, {"status", 500}}}
                                            << false << 500 << 0 << refused << "Stored" << kStoredStamp;
        QTest::newRow("not found (404)") << kCid << kStoredStamp << QJsonArray{QJsonObject{{"kind", 11}, {"status", 404}}}
                                         << false << 404 << 0 << refused << "Stored" << kStoredStamp;
        QTest::newRow("not in the library") << kMissingCid << kStoredStamp << none << false << int(Error::CourseUnknown) << 0
                                            << refused << QString() << qint64(-1);
        QTest::newRow("answer over the byte limit")
            << kCid << kStoredStamp
            << QJsonArray{QJsonObject{{"kind", 11}, {"status", 200}, {"fill", double(kMaxRefreshBytes + (1 << 20))}}} << false
            << int(Error::CourseTooLarge) << 0 << refused << "Stored" << kStoredStamp;
        QTest::newRow("content over the element limit") << kCrowdedCid << kStoredStamp << none << false
                                                        << int(Error::CourseTooLarge) << 0 << refused << "Stored" << kStoredStamp;
    }
    void reportsEachAnswer()
    {
        QFETCH(QByteArray, cid);
        QFETCH(qint64, storedSync);
        QFETCH(QJsonArray, faults);
        QFETCH(bool, serverDown);
        QFETCH(int, code);
        QFETCH(int, offlineError);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(qint64, sync);

        for (const QByteArray &key : {kCid, kRefusedCid, kCrowdedCid})
            storeCourse(key, storedSync);
        QVERIFY(m_server.setFaults(faults));
        if (serverDown)
            m_server.stop();

        QNetworkAccessManager network;
        network.setAutoDeleteReplies(true);
        CourseOpener opener(&network);
        int reports = 0;
        std::optional<CourseOpening> opening;
        connect(&opener, &CourseOpener::opened, this, [&](const CourseOpening &o) {
            ++reports;
            opening = o;
        });
        opener.open(kLid, cid);
        QTRY_VERIFY_WITH_TIMEOUT(opening.has_value(), kReplyTimeoutMs);
        QTest::qWait(50); // a second report would come now
        QCOMPARE(reports, 1);
        if (serverDown)
            QVERIFY2(startServer(), qPrintable(m_server.errorString()));

        QCOMPARE(opening->code, code);
        QCOMPARE(opening->offlineError, offlineError);
        QCOMPARE(opening->row.cid, code == int(Error::CourseUnknown) ? QByteArray() : cid);
        QCOMPARE(opening->docs.info.value(QStringLiteral("name")).toString(), shown);
        if (!shown.isEmpty())
            QCOMPARE(opening->docs.data.size(), 1);
        QCOMPARE(opening->docs.refreshed, shown == QLatin1String("Server"));
        const CourseRow after = readCourseRow(kLid, cid);
        QCOMPARE(QJsonDocument::fromJson(after.info.toUtf8()).object().value(QStringLiteral("name")).toString(), stored);
        QCOMPARE(after.found ? after.sync : qint64(-1), sync);

        // The request went out with the stamp the library held, except for a course it lacks.
        int refreshes = 0;
        for (const QJsonValue v : m_server.requests())
            refreshes += v.toObject().value(QStringLiteral("kind")).toInt() == 11 ? 1 : 0;
        QCOMPARE(refreshes, serverDown || code == int(Error::CourseUnknown) ? 0 : 1);
    }

    // A course missing from the library is answered before open() returns, as the window
    // ends such an opening at once.
    void unknownCourseAnswersAtOnce()
    {
        QNetworkAccessManager network;
        CourseOpener opener(&network);
        int code = -1;
        connect(&opener, &CourseOpener::opened, this, [&code](const CourseOpening &o) { code = o.code; });
        opener.open(kLid, kMissingCid);
        QCOMPARE(code, int(Error::CourseUnknown));
    }
};

VL_TEST_MAIN(TestCourseOpener)
#include "tst_courseopener.moc"
