/*
 * Runs the course refresh code against a real database table that holds one known row. The refresh
 * tests read that row, hand it with a raw answer body to applyRefreshAnswer(), and read the row
 * again to see what was written. The download path and the last column are checked beside it. The
 * database is opened once, but the row is rebuilt before every test, so no test depends on what an
 * earlier one stored.
 */
#include <QSqlQuery>
#include <QVariant>

#include "core/database.h"
#include "tests/support/testenv.h"
#include "core/refresh.h"

namespace {
const QByteArray kLid = QByteArray::fromHex("0102030405060708090a0b0c");
const QByteArray kCid = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabac");
const QString kInfo = QStringLiteral("{\"name\":\"Stored\"}");
const QByteArray kData = "[{\"type\":\"seg\",\"name\":\"S\",\"stat\":1}]";

// Empties the table before inserting, so exactly one row exists and the unfiltered SELECT in
// missingRowAndTouch() can only hit that one.
void resetRow()
{
    QSqlQuery().exec(QStringLiteral("DELETE FROM courses"));
    QSqlQuery q;
    q.prepare(QStringLiteral("INSERT INTO courses (lid, cid, data, info, path, sync) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(kLid);
    q.addBindValue(kCid);
    q.addBindValue(kData);
    q.addBindValue(kInfo);
    q.addBindValue(QStringLiteral("/courses/x"));
    q.addBindValue(qint64(77));
    QVERIFY(q.exec());
}
} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(openDatabase(), int(DbOk)); }
    void init() { resetRow(); }

    void storesCompactDocumentsAndStamp()
    {
        const CourseRow row = readCourseRow(kLid, kCid);
        QVERIFY(row.found);
        QCOMPARE(row.sync, qint64(77));
        const QByteArray body = "{ \"crs\": { \"info\": { \"name\" : \"New\",  \"img\": \"c.jpg\" },\n"
                                "  \"data\": [ { \"type\": \"vid\", \"stat\": 1 } ] },\n"
                                "  \"sec\": \"" + QByteArray::fromHex("0000000000000100").toBase64() + "\" }";
        const CourseDocuments docs = applyRefreshAnswer(row, body);
        QVERIFY(docs.refreshed);
        QCOMPARE(docs.info.value("name").toString(), QStringLiteral("New"));
        const CourseRow after = readCourseRow(kLid, kCid);
        // The body had extra spaces and name before img. QJsonObject keeps its keys sorted, so
        // writing the object out again gives this compact text with img first.
        QCOMPARE(after.info, QStringLiteral("{\"img\":\"c.jpg\",\"name\":\"New\"}"));
        QCOMPARE(after.data, QByteArray("[{\"stat\":1,\"type\":\"vid\"}]"));
        // The sec field holds eight big-endian bytes in base64: 0000000000000100 is 256, which
        // replaces the stored 77.
        QCOMPARE(after.sync, qint64(256));
        QCOMPARE(after.path, QStringLiteral("/courses/x"));
    }

    // Answers that bring nothing usable keep the stored row exactly as it was.
    void keepsRowForUnusableAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        // This sec decodes to 256, a valid stamp, yet sync must stay 77; otherwise a new stamp
        // would be paired with old documents.
        QTest::newRow("no crs") << QByteArray("{\"sec\":\"AAAAAAAAAQA=\"}");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("not json") << QByteArray("<html>busy</html>");
        QTest::newRow("array") << QByteArray("[1,2,3]");
        QTest::newRow("crs string") << QByteArray("{\"crs\":\"x\",\"sec\":\"AAAAAAAAAQA=\"}");
        QTest::newRow("info array") << QByteArray("{\"crs\":{\"info\":[],\"data\":[]}}");
        // Here and in the next row info is valid, so a wrong or absent data is enough to reject
        // the whole answer.
        QTest::newRow("data object") << QByteArray("{\"crs\":{\"info\":{},\"data\":{}}}");
        QTest::newRow("data missing") << QByteArray("{\"crs\":{\"info\":{}}}");
        QTest::newRow("empty body") << QByteArray();
    }
    void keepsRowForUnusableAnswers()
    {
        QFETCH(QByteArray, body);
        const CourseRow row = readCourseRow(kLid, kCid);
        const CourseDocuments docs = applyRefreshAnswer(row, body);
        QVERIFY(!docs.refreshed);
        // A rejected answer still yields usable documents, taken from the stored row.
        QCOMPARE(docs.info.value("name").toString(), QStringLiteral("Stored"));
        QCOMPARE(docs.data.size(), 1);
        const CourseRow after = readCourseRow(kLid, kCid);
        QCOMPARE(after.info, kInfo);
        QCOMPARE(after.data, kData);
        QCOMPARE(after.sync, qint64(77));
    }

    void downloadBaseAndAccessSegment_data()
    {
        QTest::addColumn<QJsonValue>("access");
        QTest::addColumn<QString>("segment");
        QTest::newRow("valid") << QJsonValue("0123456789abcdef0123456789abcdef") << "0123456789abcdef0123456789abcdef";
        QTest::newRow("upper case") << QJsonValue("0123456789ABCDEF0123456789ABCDEF") << "";
        // This has 32 characters like the valid row, so the dots and slashes rule it out, not the
        // length.
        QTest::newRow("path") << QJsonValue("../../etc/0123456789abcdef012345") << "";
        QTest::newRow("short") << QJsonValue("0123") << "";
        QTest::newRow("number") << QJsonValue(5) << "";
        QTest::newRow("missing") << QJsonValue() << "";
    }
    void downloadBaseAndAccessSegment()
    {
        QFETCH(QJsonValue, access);
        QFETCH(QString, segment);
        QJsonObject info;
        if (!access.isNull())
            info.insert(QStringLiteral("access"), access);
        QCOMPARE(accessSegment(info), segment);
        // An unusable access value does not remove its path level: the empty segment leaves two
        // slashes in a row between the ids.
        QCOMPARE(downloadBase(kLid, kCid, info),
                 QStringLiteral(".veltorin.test/0102030405060708090a0b0c/") + segment + QStringLiteral("/a1a2a3a4a5a6a7a8a9aaabac/"));
    }

    void missingRowAndTouch()
    {
        QVERIFY(!readCourseRow(kLid, QByteArray("nope")).found);
        // The value needs more than 32 bits, so narrowing it on the way to the column would show.
        touchCourse(kLid, kCid, 1765000000123);
        QSqlQuery q(QStringLiteral("SELECT last FROM courses"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), qint64(1765000000123));
    }
};

VL_TEST_MAIN(TestRefresh)
#include "tst_refresh.moc"
