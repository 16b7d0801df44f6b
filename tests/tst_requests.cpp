/*
 * Pins the byte formats of request frames, base64 stamps and watch records, and the reading of the
 * wait header. The Frame functions are called with plain values and compared with fixed bytes or
 * numbers. WatchLog keeps state instead: it is fed played() reports, asked for its position, and
 * then emptied by finish(). Malformed or overflowing input must give a defined number, so the
 * tables spell out the result for such cases.
 */
#include <QJsonValue>
#include <QNetworkRequest>

#include <limits>

#include "core/urls.h"
#include "tests/support/testenv.h"
#include "core/requests.h"
#include "core/watchlog.h"

using Reports = QVector<QPair<int, bool>>;

class TestRequests : public QObject
{
    Q_OBJECT
private slots:
    void frames()
    {
        // The id starts with a zero byte, which would cut it short if it were handled as a C
        // string.
        const QByteArray lid = QByteArray::fromHex("00a1b2c3d4e5f60718293a4b");
        const QByteArray cid = QByteArray::fromHex("ffeeddccbbaa998877665544");
        // The frame is a type byte 0b, a byte 01, twelve bytes of lid, twelve of cid, then the
        // stamp as eight big-endian bytes.
        QCOMPARE(Frame::refresh(lid, cid, 0).toHex(), QByteArray("0b01" "00a1b2c3d4e5f60718293a4b" "ffeeddccbbaa998877665544" "0000000000000000"));
        QCOMPARE(Frame::refresh(lid, cid, 256).right(8).toHex(), QByteArray("0000000000000100"));
        // Negative stamps travel in two's complement, so -2 ends in fe.
        QCOMPARE(Frame::refresh(lid, cid, -2).right(8).toHex(), QByteArray("fffffffffffffffe"));
        QCOMPARE(Frame::build(Frame::ExamCheck, lid, "\x01\x02").toHex(), QByteArray("3201" "00a1b2c3d4e5f60718293a4b" "0102"));
        QCOMPARE(Frame::build(Frame::WatchRecord + 99, lid, {}).left(2).toHex(), QByteArray("6401"));

        const QNetworkRequest req = Frame::request();
        QCOMPARE(req.url().toString(), AppUrl);
        QVERIFY(AppUrl.startsWith(QLatin1String("https://")));
        QVERIFY(AppUrl.endsWith(QLatin1String("/?p=1&v=24")));
        QCOMPARE(req.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/octet-stream"));
    }

    void stamps_data()
    {
        QTest::addColumn<QJsonValue>("sec");
        QTest::addColumn<qint64>("stamp");
        QTest::newRow("256") << QJsonValue(QString::fromLatin1(QByteArray::fromHex("0000000000000100").toBase64())) << qint64(256);
        // Nine bytes are given. Only the first eight, 7fffffffffffffff, are read, and the trailing
        // 01 is ignored.
        QTest::newRow("longer than 8 bytes") << QJsonValue(QString::fromLatin1(QByteArray::fromHex("7fffffffffffffff01").toBase64()))
                                             << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << QJsonValue(QString::fromLatin1(QByteArray::fromHex("ffffffffffffffff").toBase64())) << qint64(-1);
        // Seven bytes cannot fill a stamp, so the result is 0 and not a partly read number.
        QTest::newRow("short") << QJsonValue(QString::fromLatin1(QByteArray("1234567").toBase64())) << qint64(0);
        QTest::newRow("not base64") << QJsonValue(QStringLiteral("**not base64**")) << qint64(0);
        // A JSON number is refused even when its value would be a fine stamp; the field has to be
        // a string.
        QTest::newRow("number") << QJsonValue(256) << qint64(0);
        QTest::newRow("missing") << QJsonValue() << qint64(0);
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << qint64(0);
    }
    void stamps()
    {
        QFETCH(QJsonValue, sec);
        QFETCH(qint64, stamp);
        QCOMPARE(Frame::stampFromBase64(sec), stamp);
    }

    void waitHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("wait");
        QTest::newRow("90") << QByteArray("90") << 90;
        QTest::newRow("missing") << QByteArray() << 0;
        QTest::newRow("text") << QByteArray("soon") << 0;
        QTest::newRow("negative") << QByteArray("-5") << -5;
        QTest::newRow("overflow waits the longest allowed") << QByteArray("99999999999999") << Frame::kMaxExamWaitSeconds;
        // Twenty digits exceed even 64 bits, unlike the row above. Such a number must be told
        // apart from text like "soon", which gives 0.
        QTest::newRow("beyond any number waits the longest allowed") << QByteArray("99999999999999999999") << Frame::kMaxExamWaitSeconds;
        QTest::newRow("just past the longest") << QByteArray::number(Frame::kMaxExamWaitSeconds + 1) << Frame::kMaxExamWaitSeconds;
        QTest::newRow("the longest") << QByteArray::number(Frame::kMaxExamWaitSeconds) << Frame::kMaxExamWaitSeconds;
        QTest::newRow("negative overflow") << QByteArray("-99999999999999") << 0;
        QTest::newRow("two headers: the first counts") << QByteArray("90, 5") << 90;
        QTest::newRow("two headers, first zero") << QByteArray("0, 90") << 0;
    }
    void waitHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, wait);
        QCOMPARE(Frame::waitFromHeader(header), wait);
    }

    // Each row: a sequence of (second, jumped) reports, then the stop.
    void watchRecord_data()
    {
        QTest::addColumn<Reports>("reports");
        QTest::addColumn<QByteArray>("segmentsHex");
        QTest::addColumn<int>("resume");
        Reports jump;
        // Played from 0 to 120, then from 600 to 610. The record stores 16-bit pairs in units of
        // five seconds: 0 and 24 (0018), then 120 (0078) and 122 (007a).
        for (int s = 0; s <= 120; ++s)
            jump.append({s, false});
        jump.append({600, true});
        for (int s = 601; s <= 610; ++s)
            jump.append({s, false});
        QTest::newRow("watch, jump, watch") << jump << QByteArray("00000018" "0078007a") << 610;
        QTest::newRow("five seconds do not count") << Reports{{0, false}, {3, false}, {5, false}} << QByteArray() << 5;
        QTest::newRow("six seconds count") << Reports{{0, false}, {6, false}} << QByteArray("00000001") << 6;
        // 13 / 5 = 2.6 becomes 3, and 38 / 5 = 7.6 becomes 8.
        QTest::newRow("rounded to the nearest unit") << Reports{{13, true}, {38, false}} << QByteArray("00030008") << 38;
        // Spans keep the order in which they were watched, so 10 to 40 follows 0 to 100 although
        // the two overlap.
        QTest::newRow("jump back") << Reports{{0, false}, {100, false}, {10, true}, {40, false}}
                                   << QByteArray("00000014" "00020008") << 40;
    }
    void watchRecord()
    {
        QFETCH(Reports, reports);
        QFETCH(QByteArray, segmentsHex);
        QFETCH(int, resume);
        const QByteArray id = QByteArray::fromHex("000102030405060708090a00"); // zero bytes travel too
        WatchLog log;
        QVERIFY(!log.reported());
        for (const auto &r : reports)
            log.played(r.first, r.second);
        QVERIFY(log.reported());
        // The position has to be read before finish(), which sets it back to 0.
        QCOMPARE(log.position(), resume);
        const QByteArray record = log.finish(id);
        // Without a span long enough to count there is no record at all, not an id with nothing
        // after it.
        if (segmentsHex.isEmpty()) {
            QVERIFY(record.isEmpty());
        } else {
            QCOMPARE(record.left(12), id);
            QCOMPARE(record.mid(12).toHex(), segmentsHex);
        }
        QCOMPARE(log.position(), 0);
        QVERIFY(!log.reported());
        QVERIFY(log.segments().isEmpty());
        // A second finish() has nothing left to give, so the same viewing is not reported twice.
        QVERIFY(log.finish(id).isEmpty());
    }
};

VL_TEST_MAIN(TestRequests)
#include "tst_requests.moc"
