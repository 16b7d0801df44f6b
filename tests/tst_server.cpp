// Conformance of the reference course server over real sockets, under the real host names,
// with certificate checks on (runs inside the test network namespace).
#include <QDnsLookup>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>

#include <memory>

#include "core/urls.h"
#include "tests/support/refserver.h"
#include "tests/support/testenv.h"

namespace {

// Ids are kept as 24 hex digits, the form that paths and JSON take; bin() turns one into the 12
// raw bytes that a frame carries. Mixing the forms doubles the length of a frame field.
const QByteArray kLid = "0123456789abcdef01234567";
const QByteArray kCid = "89abcdef0123456789abcdef";
const QByteArray kAccess = "00112233445566778899aabbccddeeff";
// A course of its own whose refresh answers 550. Its ids double as unknown ones: kLid with
// kRefusedCid is a pair no course has (561), and kRefusedCid in the place of a lid matches no
// course at all.
const QByteArray kRefusedLid = "ffeeddccbbaa998877665544";
const QByteArray kRefusedCid = "112233445566778899aabbcc";
const QByteArray kLesson = "5f1e2d3c4b5a69788796a5b4";
// Listed in the course data, but its file is not handed to writeCourse. The server therefore knows
// the lesson and answers 582, while an id that is no lesson of the course gives 580.
const QByteArray kMissingLesson = "5f1e2d3c4b5a69788796a5b5";
const QByteArray kExamRetake = "e0e1e2e3e4e5e6e7e8e9eaeb";
const QByteArray kExamFixed = "f0f1f2f3f4f5f6f7f8f9fafb";
const QByteArray kQuestion1 = "a1a1a1a1a1a1a1a1a1a1a1a1";
const QByteArray kQuestion2 = "a2a2a2a2a2a2a2a2a2a2a2a2";
// The current stamp of the course. As eight big-endian bytes it is 00 00 00 00 00 00 01 00, so an
// answer in the wrong byte order cannot pass by accident.
constexpr qint64 kStamp = 256;
// Large enough for the offsets used below: the parallel test starts as far in as 17 * 9973 =
// 169541, and the longest cut comes after 200000 bytes.
constexpr int kLessonSize = 300000;
constexpr int kLowSize = 100000;
// The two waits differ so that an answer shows which exam rule produced it. The first is only an
// upper limit, because that wait runs down from the failed attempt.
constexpr int kRetakeSeconds = 60;
constexpr int kFixedWait = 90;
// Generous: only a broken server makes a request take this long.
constexpr int kRequestTimeoutMs = 20000;

// Makes content in which a shifted slice is noticed. i * 7 alone repeats every 256 bytes; i / 251
// breaks that repetition. With seed 1, byte 0 is 1 and byte 256 is (1792 + 1 + 1) & 255 = 2. Byte
// 3000 is 20 and byte 4000 is 112, so a body sent from the wrong offset differs at once. The seed
// keeps the two variants and the picture apart.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251 + seed) & 0xff);
    return b;
}
const QByteArray kLessonBytes = pattern(kLessonSize, 1);
const QByteArray kLowBytes = pattern(kLowSize, 2);
const QByteArray kPicture = pattern(5000, 3);

QByteArray bin(const QByteArray &hex) { return QByteArray::fromHex(hex); }
// Frame numbers are signed and big-endian: be16(24) is 00 18, and be64(256) ends in 01 00.
QByteArray be16(qint16 v) { QByteArray b(2, '\0'); qToBigEndian(v, b.data()); return b; }
QByteArray be64(qint64 v) { QByteArray b(8, '\0'); qToBigEndian(v, b.data()); return b; }
// One byte of kind, one byte of format (1 here), the raw lid, then the payload. Nothing is
// checked, so tests can pass a lid that is too short; a frame with another format byte has to be
// put together by hand.
QByteArray frame(int kind, const QByteArray &lid, const QByteArray &payload)
{
    return QByteArray(1, char(kind)) + QByteArray(1, char(1)) + lid + payload;
}

QString host(const char *prefix) { return QLatin1String(prefix) + QLatin1Char('.') + downloadDomain(); }
// The order is lid, access, cid, file. An empty file name leaves a trailing slash, which the short
// path row of lessonRequests cuts off to get a path of three parts.
QString lessonPath(const QByteArray &lid, const QByteArray &access, const QByteArray &cid, const QByteArray &file)
{
    return QStringLiteral("/%1/%2/%3/%4").arg(QString::fromLatin1(lid), QString::fromLatin1(access), QString::fromLatin1(cid), QString::fromLatin1(file));
}

// What is left of a reply once fetch() has deleted it. A status of 0 means that no HTTP answer
// arrived, for instance after a failed TLS handshake; error then tells why.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    int chunks = 0;  // readyRead signals: how many pieces the body came in
    QNetworkReply *headers = nullptr;
    // Names match in any case because fetch() stores them in lower case. A missing header gives an
    // empty array, so comparing with QByteArray() checks that a header is absent or empty.
    QByteArray header(const QByteArray &name) const { return rawHeaders.value(name.toLower()); }
    QMap<QByteArray, QByteArray> rawHeaders;
};

// One client for all requests, like the program's; renewed when the server restarts so that
// no connection or TLS session of the previous server is reused.
std::unique_ptr<QNetworkAccessManager> client;
// Destroys the previous manager together with its open connections. Call it after each
// server.start() that replaces a running server and before the next request. No proxy is used, so
// requests go straight to the test server.
void renewClient()
{
    client = std::make_unique<QNetworkAccessManager>();
    client->setProxy(QNetworkProxy::NoProxy);
}

// Sends one request and waits for its end in a local event loop, so a test reads as a plain
// sequence. The transfer timeout aborts a reply that makes no progress, which also emits finished;
// a silent server therefore ends the loop with OperationCanceledError instead of hanging the test.
// A refusal is no failure here: callers compare status and error themselves.
Answer fetch(const QUrl &url, const QByteArray &verb = "GET", const QByteArray &body = {},
             const QByteArray &type = "application/octet-stream", int timeoutMs = kRequestTimeoutMs)
{
    if (!client)
        renewClient();
    QNetworkAccessManager &net = *client;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // An empty type sends no Content-Type header at all, as the GET row of malformed() and
    // lesson() need.
    if (!type.isEmpty())
        request.setRawHeader("Content-Type", type);
    QNetworkReply *reply = net.sendCustomRequest(request, verb, body);
    Answer a;
    // The body is taken as it arrives so that chunks can show whether it came in pieces;
    // throttleFault() depends on that count. The lambda holds references to locals, which is sound
    // because the reply is deleted before they go out of scope.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        a.body += reply->readAll();
        ++a.chunks;
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Takes what arrived after the last readyRead. These bytes are not counted as a chunk.
    a.body += reply->readAll();
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.error = reply->error();
    for (const auto &pair : reply->rawHeaderPairs())
        a.rawHeaders.insert(pair.first.toLower(), pair.second);
    // The loop has returned, so no signal of the reply is being delivered and it can be deleted
    // directly. Status, error and headers must have been copied by now.
    delete reply;
    return a;
}

// The last argument has to start with a slash and may carry a query. Escapes such as %2F stay as
// written.
QUrl url(const QString &scheme, const QString &hostName, const QString &pathAndQuery)
{
    return QUrl(scheme + QStringLiteral("://") + hostName + pathAndQuery);
}

QUrl appUrl() { return QUrl(AppUrl); }

} // namespace

// One server runs for the whole class, and Qt Test calls the slots in the order they are declared.
// Between them init() resets the server, so a test may count log entries and uploads from zero and
// finds no fault rule of the test before. A test that restarts the server or rewrites the course
// has to put the normal state back itself, since the following tests use the same content folder.
class TestServer : public QObject
{
    Q_OBJECT

    vltest::RefServer server;
    QString content;
    // The course as initTestCase() wrote it. refresh() compares answers with it and
    // stampChangeAfterReload() restores it from here, so tests change a copy and not this object.
    QJsonObject course;

    // The newest entry of the server's request log. With an empty log it returns an empty object,
    // whose values read as 0 or an empty string, so a comparison fails instead of reading past the
    // end.
    QJsonObject lastRequest()
    {
        const QJsonArray all = server.requests();
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }
    // A GET for a lesson file of the test course; by default the normal variant from dl0 over
    // http. The query is passed through untouched because its order matters to the server. The low
    // variant has an L before the extension.
    Answer lesson(const QString &query, const QByteArray &file = kLesson + ".velt", const char *dl = "dl0",
                  const QString &scheme = QStringLiteral("http"), int timeoutMs = kRequestTimeoutMs)
    {
        return fetch(url(scheme, host(dl), lessonPath(kLid, kAccess, kCid, file) + QLatin1Char('?') + query), "GET", {}, {},
                     timeoutMs);
    }

private slots:
    // A QSKIP here skips the whole class, as the host names only lead to the reference server
    // inside the test namespace. Both courses are written before the server starts on their
    // folder.
    void initTestCase()
    {
        if (!vltest::RefServer::available())
            QSKIP("needs the test network namespace (run scripts/test.sh)");
        content = vltest::scratchDir(QStringLiteral("content"));
        // The size array holds the normal size first and the low one second, matching the two
        // files written below; 0 stands for no low variant. The first exam has two questions and a
        // mark of 50, so one right answer just passes it.
        const QJsonArray data{
            QJsonObject{{"type", "seg"}, {"_id", "000000000000000000000001"}, {"name", "Section"}, {"stat", 1}},
            QJsonObject{{"type", "vid"}, {"_id", QString::fromLatin1(kLesson)}, {"name", "Lesson"}, {"stat", 1},
                        {"time", 30000}, {"size", QJsonArray{kLessonSize, kLowSize}}},
            QJsonObject{{"type", "vid"}, {"_id", QString::fromLatin1(kMissingLesson)}, {"name", "Not uploaded"}, {"stat", 1},
                        {"size", QJsonArray{1000, 0}}},
            QJsonObject{{"type", "exm"}, {"_id", QString::fromLatin1(kExamRetake)}, {"name", "Online"}, {"stat", 1},
                        {"exam", QJsonObject{{"mark", 50}, {"time", 5}, {"wait", 1}, {"online", 1}}},
                        {"items", QJsonArray{QJsonObject{{"_id", QString::fromLatin1(kQuestion1)}, {"desc", "Q1"}, {"opts", QJsonArray{"a", "b"}}},
                                             QJsonObject{{"_id", QString::fromLatin1(kQuestion2)}, {"desc", "Q2"}, {"opts", QJsonArray{"c", "d"}}}}}},
            QJsonObject{{"type", "exm"}, {"_id", QString::fromLatin1(kExamFixed)}, {"name", "Fixed"}, {"stat", 1},
                        {"exam", QJsonObject{{"mark", 0}, {"online", 1}}}, {"items", QJsonArray{}}},
        };
        // A refresh answer carries only info and data from this object. The exams part gives the
        // server its waiting rules: retake counts from a failed attempt, wait is answered as it
        // stands.
        course = QJsonObject{
            {"lid", QString::fromLatin1(kLid)}, {"cid", QString::fromLatin1(kCid)}, {"access", QString::fromLatin1(kAccess)},
            {"stamp", kStamp}, {"refresh_status", 0},
            {"info", QJsonObject{{"name", "Test course"}, {"desc", "<p>About</p>"}, {"img", "cover.png"}, {"_id", "c1"}}},
            {"data", data},
            {"exams", QJsonObject{{QString::fromLatin1(kExamRetake), QJsonObject{{"retake", kRetakeSeconds}}},
                                  {QString::fromLatin1(kExamFixed), QJsonObject{{"wait", kFixedWait}}}}},
        };
        // The file names must be the lesson id with .velt or L.velt, as lessonPath() asks for
        // them. The picture is served under img/ by the file host.
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("course"), course,
                                               {{QString::fromLatin1(kLesson) + ".velt", kLessonBytes},
                                                {QString::fromLatin1(kLesson) + "L.velt", kLowBytes}},
                                               {{"cover.png", kPicture}}));
        const QJsonObject refused{
            {"lid", QString::fromLatin1(kRefusedLid)}, {"cid", QString::fromLatin1(kRefusedCid)},
            {"access", QString::fromLatin1(kAccess)}, {"stamp", 1}, {"refresh_status", 550},
            {"info", QJsonObject{{"name", "Refused"}}}, {"data", QJsonArray{}}};
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("refused"), refused));
        QVERIFY2(server.start(content), qPrintable(server.errorString()));
    }

    // Clears what the previous test left: request log, uploads, fault rules and the scripted
    // update answer. If the reset fails, Qt Test does not run the test function. A server that is
    // not running is passed over, and the test then fails on its own requests.
    void init()
    {
        if (server.isRunning())
            QVERIFY2(server.reset(), qPrintable(server.errorString()));
    }

    // The server compares stamps for equality, not for age: 255 and 257 both bring the full
    // documents, and only 256 brings the empty answer. The documents column says which of the two
    // is expected.
    void refresh_data()
    {
        QTest::addColumn<QByteArray>("lid");
        QTest::addColumn<QByteArray>("cid");
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("documents");
        QTest::newRow("never refreshed: stamp 0") << kLid << kCid << qint64(0) << 200 << true;
        QTest::newRow("current stamp") << kLid << kCid << kStamp << 200 << false;
        QTest::newRow("older stamp") << kLid << kCid << kStamp - 1 << 200 << true;
        QTest::newRow("other stamp") << kLid << kCid << kStamp + 1 << 200 << true;
        QTest::newRow("unknown course") << kLid << kRefusedCid << qint64(0) << 561 << false;
        QTest::newRow("course refused") << kRefusedLid << kRefusedCid << qint64(0) << 550 << false;
    }
    void refresh()
    {
        QFETCH(QByteArray, lid);
        QFETCH(QByteArray, cid);
        QFETCH(qint64, stamp);
        QFETCH(int, status);
        QFETCH(bool, documents);
        const QByteArray body = frame(11, bin(lid), bin(cid) + be64(stamp));
        QCOMPARE(body.size(), 2 + 12 + 12 + 8);
        const Answer a = fetch(appUrl(), "POST", body);
        QCOMPARE(a.status, status);
        // The log is checked before the status because refused frames are logged too, with their
        // bytes as hex.
        const QJsonObject seen = lastRequest();
        QCOMPARE(seen.value("kind").toInt(), 11);
        QCOMPARE(seen.value("body").toString().toLatin1(), body.toHex());
        if (status != 200)
            return;
        const QJsonObject answer = QJsonDocument::fromJson(a.body).object();
        if (!documents) {
            QVERIFY(answer.isEmpty());
            return;
        }
        // The answer's info is the written one plus the access key, which the course file keeps
        // outside info. The program needs that key for lesson paths.
        QJsonObject info = course.value("info").toObject();
        info.insert("access", QString::fromLatin1(kAccess));
        QCOMPARE(answer.value("crs").toObject().value("info").toObject(), info);
        QCOMPARE(answer.value("crs").toObject().value("data").toArray(), course.value("data").toArray());
        // The stamp comes back as base64 of eight big-endian bytes; 256 is 0x0100.
        const QByteArray sec = QByteArray::fromBase64(answer.value("sec").toString().toLatin1());
        QCOMPARE(sec, QByteArray::fromHex("0000000000000100"));
    }

    // No request is made here. This pins the helper itself to literal bytes, so that a mistake in
    // frame() or be64() is not hidden by tests that use them both to send and to compare.
    void refreshFrameLayout()
    {
        // The refresh frame of a never-refreshed course, byte for byte.
        QCOMPARE(frame(11, bin(kLid), bin(kCid) + be64(0)).toHex(),
                 QByteArray("0b01" "0123456789abcdef01234567" "89abcdef0123456789abcdef" "0000000000000000"));
    }

    // Raises the stamp from 256 to 356 and checks both sides of the change: a client still at 256
    // gets the documents with the new stamp, and one at 356 gets nothing new. The rewrites pass no
    // lesson files; later tests still fetch those written by initTestCase().
    void stampChangeAfterReload()
    {
        QJsonObject changed = course;
        changed.insert("stamp", kStamp + 100);
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("course"), changed));
        QVERIFY2(server.reload(), qPrintable(server.errorString()));
        const Answer stale = fetch(appUrl(), "POST", frame(11, bin(kLid), bin(kCid) + be64(kStamp)));
        const Answer fresh = fetch(appUrl(), "POST", frame(11, bin(kLid), bin(kCid) + be64(kStamp + 100)));
        // The old course is restored before the answers are compared. A failing QCOMPARE leaves
        // the function at once, and the tests after it would then meet stamp 356.
        QVERIFY(vltest::RefServer::writeCourse(content, QStringLiteral("course"), course));
        QVERIFY(server.reload());
        QCOMPARE(QByteArray::fromBase64(QJsonDocument::fromJson(stale.body).object().value("sec").toString().toLatin1()),
                 be64(kStamp + 100));
        // Compared as bytes, because parsing an empty or broken body would give an empty object as
        // well.
        QCOMPARE(fresh.body, QByteArray("{}"));
    }

    // Each row breaks one thing and leaves the rest valid, so the status names the cause. A
    // correct refresh frame has 34 bytes; both a shorter one and one of 35 are refused.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray post = "POST", octets = "application/octet-stream";
        const QString root = QStringLiteral("/?p=1&v=24");
        const QByteArray lid = bin(kLid);
        QTest::newRow("empty body") << post << root << octets << QByteArray() << 400;
        QTest::newRow("kind only") << post << root << octets << QByteArray("\x0b") << 400;
        QTest::newRow("lid cut short") << post << root << octets << frame(11, lid.left(5), {}) << 400;
        QTest::newRow("format 2") << post << root << octets << QByteArray("\x0b\x02") + lid + bin(kCid) + be64(0) << 400;
        QTest::newRow("unknown kind") << post << root << octets << frame(7, lid, bin(kCid)) << 400;
        QTest::newRow("refresh without stamp") << post << root << octets << frame(11, lid, bin(kCid)) << 400;
        QTest::newRow("refresh one byte long") << post << root << octets << frame(11, lid, bin(kCid) + be64(0) + "x") << 400;
        QTest::newRow("permission without exam") << post << root << octets << frame(50, lid, {}) << 400;
        // A watch segment is a pair of 16-bit numbers, four bytes; a single number leaves half a
        // segment.
        QTest::newRow("watch record half segment") << post << root << octets << frame(100, lid, bin(kLesson) + be16(1)) << 400;
        QTest::newRow("watch record short id") << post << root << octets << frame(100, lid, bin(kLesson).left(11)) << 400;
        QTest::newRow("result without count") << post << root << octets << frame(101, lid, bin(kExamRetake)) << 400;
        // The count byte is followed by 5 bytes, while an answer takes 13: a question id of 12 and
        // the chosen option.
        QTest::newRow("result partial answer") << post << root << octets << frame(101, lid, bin(kExamRetake) + "\x01" + "abcde") << 400;
        QTest::newRow("form content type") << post << root << QByteArray("application/x-www-form-urlencoded") << QByteArray("a=b") << 415;
        QTest::newRow("GET") << QByteArray("GET") << root << QByteArray() << QByteArray() << 405;
        // The frame is a valid one, so only the path can be the reason for the 404.
        QTest::newRow("other path") << post << QStringLiteral("/x") << octets << frame(11, lid, bin(kCid) + be64(0)) << 404;
    }
    void malformed()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Answer a = fetch(url("https", appUrl().host(), path), verb, body, type);
        QCOMPARE(a.status, status);
        QVERIFY(!a.body.isEmpty());  // every refusal says why
        // Some rows are broken watch records and exam results. A refused record must not be
        // stored, not even in part.
        QVERIFY(server.uploads().isEmpty());
    }

    // The fixed seed gives the same 60 frames on every run, so a failure can be repeated; the
    // message also holds the frame as hex. Bodies have 0 to 63 bytes.
    void randomFramesNeverCrash()
    {
        QRandomGenerator random(20261216);
        const int kinds[] = {11, 50, 100, 101, 0, 255};
        const QSet<int> allowed{200, 400, 404, 561};
        for (int i = 0; i < 60; ++i) {
            QByteArray body(random.bounded(0, 64), '\0');
            for (char &c : body)
                c = char(random.bounded(256));
            // Purely random bytes would nearly all fail at the first check. Known kinds, format 1
            // in about three of four frames and the real lid in about half of those with 14 bytes
            // or more take them deeper into the server's parsing. The limit of 6 has to follow the
            // length of kinds.
            if (body.size() > 0)
                body[0] = char(kinds[random.bounded(6)]);
            if (body.size() > 1 && random.bounded(4) != 0)
                body[1] = 1;
            if (body.size() >= 14 && random.bounded(2) == 0)
                body.replace(2, 12, bin(kLid));
            const Answer a = fetch(appUrl(), "POST", body);
            QVERIFY2(allowed.contains(a.status), qPrintable(QStringLiteral("%1 for %2").arg(a.status).arg(QString::fromLatin1(body.toHex()))));
        }
        // An answer alone does not show that the process survived the last frame.
        QVERIFY(server.isRunning());
    }

    // The unknown exam row uses a lesson id, which is in the course but is no exam. The unknown
    // course row puts a cid in the place of the lid. Refusals carry no x-wait, hence the empty
    // arrays.
    void examPermission_data()
    {
        QTest::addColumn<QByteArray>("lid");
        QTest::addColumn<QByteArray>("exam");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("wait");
        QTest::newRow("fixed wait") << kLid << kExamFixed << 200 << QByteArray::number(kFixedWait);
        QTest::newRow("retake wait, no failed attempt") << kLid << kExamRetake << 200 << QByteArray("0");
        QTest::newRow("unknown exam") << kLid << kLesson << 404 << QByteArray();
        QTest::newRow("unknown course") << kRefusedCid << kExamFixed << 561 << QByteArray();
    }
    void examPermission()
    {
        QFETCH(QByteArray, lid);
        QFETCH(QByteArray, exam);
        QFETCH(int, status);
        QFETCH(QByteArray, wait);
        const QByteArray body = frame(50, bin(lid), bin(exam));
        // Kind 50 is 0x32, followed by format 1 and the two ids.
        QCOMPARE(body.toHex(), QByteArray("3201") + lid + exam);
        const Answer a = fetch(appUrl(), "POST", body);
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("x-wait"), wait);
    }

    // Sends one record of each kind and reads back how the server took it apart. The pair (0, 24)
    // covers seconds 0 to 120, and (120, 122) covers 600 to 610. The count of right answers comes
    // from the frame, as the course data holds no solutions.
    void outboxRecords()
    {
        // Watch record: lesson id, then (from, to) pairs in units of 5 seconds.
        const QByteArray watch = frame(100, bin(kLid), bin(kLesson) + be16(0) + be16(24) + be16(120) + be16(122));
        // Exam result: exam id, correct count, then question id + chosen option per answer.
        const QByteArray result = frame(101, bin(kLid), bin(kExamRetake) + QByteArray(1, '\1') + bin(kQuestion1) + QByteArray(1, '\0')
                                                           + bin(kQuestion2) + QByteArray(1, '\3'));
        QCOMPARE(fetch(appUrl(), "POST", watch).status, 200);
        QCOMPARE(fetch(appUrl(), "POST", result).status, 200);
        const QJsonArray uploads = server.uploads();
        // Uploads are listed in the order they arrived, so index 0 is the watch record and index 1
        // the result.
        QCOMPARE(uploads.size(), 2);
        const QJsonObject w = uploads.at(0).toObject();
        QCOMPARE(w.value("kind").toInt(), 100);
        QCOMPARE(w.value("lid").toString().toLatin1(), kLid);
        QCOMPARE(w.value("body").toString().toLatin1(), watch.toHex());
        QCOMPARE(w.value("lesson").toString().toLatin1(), kLesson);
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
        // would split the list at its commas into extra macro arguments.
        QCOMPARE(w.value("segments").toArray(), (QJsonArray{QJsonArray{0, 24}, QJsonArray{120, 122}}));
        const QJsonObject r = uploads.at(1).toObject();
        QCOMPARE(r.value("kind").toInt(), 101);
        QCOMPARE(r.value("exam").toString().toLatin1(), kExamRetake);
        QCOMPARE(r.value("correct").toInt(), 1);
        QCOMPARE(r.value("passed").toBool(), true);  // 1 of 2 is 50 %, the mark
        // Option 3 does not exist in a question with two options. The server records the number as
        // it was sent.
        QCOMPARE(r.value("answers").toArray(),
                 (QJsonArray{QJsonObject{{"question", QString::fromLatin1(kQuestion1)}, {"option", 0}},
                             QJsonObject{{"question", QString::fromLatin1(kQuestion2)}, {"option", 3}}}));
        // A passed attempt starts no retake wait.
        QCOMPARE(fetch(appUrl(), "POST", frame(50, bin(kLid), bin(kExamRetake))).header("x-wait"), QByteArray("0"));
    }

    // No right answer is below the mark of 50, so the result is stored as not passed and starts
    // the retake wait. The answer may be any number from 1 to 60, since time passes between the
    // two requests. 0 is excluded: it means no wait, and toInt() also gives it for a missing
    // header.
    void retakeWaitAfterFailedResult()
    {
        const QByteArray failed = frame(101, bin(kLid), bin(kExamRetake) + QByteArray(1, '\0') + bin(kQuestion1) + QByteArray(1, '\1'));
        QCOMPARE(fetch(appUrl(), "POST", failed).status, 200);
        QCOMPARE(server.uploads().at(0).toObject().value("passed").toBool(), false);
        const int wait = fetch(appUrl(), "POST", frame(50, bin(kLid), bin(kExamRetake))).header("x-wait").toInt();
        QVERIFY2(wait > 0 && wait <= kRetakeSeconds, qPrintable(QString::number(wait)));
    }

    // Player and queue rows differ in the order of the query: the player puts bytes first, the
    // queue puts it last. The server tells the two apart by this and answers each with its own
    // restart code, so the order in these strings must stay as it is.
    void lessonRequests_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("dl");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QString http = QStringLiteral("http"), https = QStringLiteral("https");
        const QString normal = lessonPath(kLid, kAccess, kCid, kLesson + ".velt");
        const QString low = lessonPath(kLid, kAccess, kCid, kLesson + "L.velt");
        QTest::newRow("player, from 0") << http << QByteArray("dl0") << normal << "bytes=0&r=0&f=3&v=24" << 200 << kLessonBytes;
        QTest::newRow("player, from 4000, https, dl1") << https << QByteArray("dl1") << normal << "bytes=4000&r=3&f=3&v=24" << 200 << kLessonBytes.mid(4000);
        QTest::newRow("queue, from 1000") << http << QByteArray("dl2") << normal << "r=0&f=3&v=24&bytes=1000" << 200 << kLessonBytes.mid(1000);
        QTest::newRow("queue, low variant") << https << QByteArray("dl0") << low << "r=1&f=3&v=24&bytes=0" << 200 << kLowBytes;
        QTest::newRow("queue, format 0 after a restart") << http << QByteArray("dl0") << low << "r=0&f=0&v=24&bytes=0" << 200 << kLowBytes;
        QTest::newRow("last byte") << http << QByteArray("dl0") << normal << QStringLiteral("bytes=%1&r=0&f=3&v=24").arg(kLessonSize - 1) << 200 << kLessonBytes.right(1);
        // An offset equal to the size is valid and gives a 200 with an empty body, as for a file
        // that is already complete. One byte further is refused.
        QTest::newRow("at the end") << http << QByteArray("dl0") << normal << QStringLiteral("bytes=%1&r=0&f=3&v=24").arg(kLessonSize) << 200 << QByteArray();
        QTest::newRow("player beyond the end: 500 restart") << http << QByteArray("dl0") << normal << QStringLiteral("bytes=%1&r=0&f=3&v=24").arg(kLessonSize + 1) << 500 << QByteArray();
        QTest::newRow("queue beyond the end: 400 restart") << http << QByteArray("dl0") << normal << QStringLiteral("r=0&f=3&v=24&bytes=%1").arg(kLessonSize + 1) << 400 << QByteArray();
        QTest::newRow("wrong access segment: 584") << http << QByteArray("dl0") << lessonPath(kLid, "ffffffffffffffffffffffffffffffff", kCid, kLesson + ".velt") << "bytes=0&r=0&f=3&v=24" << 584 << QByteArray();
        QTest::newRow("unknown course: 580") << http << QByteArray("dl0") << lessonPath(kLid, kAccess, kRefusedCid, kLesson + ".velt") << "bytes=0&r=0&f=3&v=24" << 580 << QByteArray();
        // The id belongs to an exam of this course, so being in the course is not enough: it has
        // to be a lesson.
        QTest::newRow("unknown lesson: 580") << http << QByteArray("dl0") << lessonPath(kLid, kAccess, kCid, kExamFixed + ".velt") << "bytes=0&r=0&f=3&v=24" << 580 << QByteArray();
        QTest::newRow("not uploaded: 582") << http << QByteArray("dl0") << lessonPath(kLid, kAccess, kCid, kMissingLesson + ".velt") << "bytes=0&r=0&f=3&v=24" << 582 << QByteArray();
        QTest::newRow("old player: 581") << http << QByteArray("dl0") << normal << "bytes=0&r=0&f=3&v=23" << 581 << QByteArray();
        QTest::newRow("no offset: 400") << http << QByteArray("dl0") << normal << "r=0&f=3&v=24" << 400 << QByteArray();
        QTest::newRow("offset not a number: 400") << http << QByteArray("dl0") << normal << "bytes=-5&r=0&f=3&v=24" << 400 << QByteArray();
        QTest::newRow("short path: 404") << http << QByteArray("dl0") << lessonPath(kLid, kAccess, kCid, "").chopped(1) << "bytes=0&r=0&f=3&v=24" << 404 << QByteArray();
        // This name has to lead to the server as well, which then refuses the host. The row needs
        // fewer than ten lesson servers.
        QTest::newRow("no such server: 421") << http << QByteArray("dl9") << normal << "bytes=0&r=0&f=3&v=24" << 421 << QByteArray();
    }
    void lessonRequests()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, dl);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const Answer a = fetch(url(scheme, host(dl.constData()), path + QLatin1Char('?') + query));
        QCOMPARE(a.status, status);
        // Only a 200 has its body and length compared; for refusals the body column is empty and
        // not looked at.
        if (status == 200) {
            QVERIFY(a.body == body);
            // The rest of the file from the asked byte is a plain 200, told from the whole file
            // by its length alone.
            QCOMPARE(a.header("Content-Length"), QByteArray::number(body.size()));
            QCOMPARE(a.header("Content-Range"), QByteArray());
        }
        // The log keeps the query text exactly as sent, order included, along with the scheme and
        // host the request used.
        const QJsonObject seen = lastRequest();
        QCOMPARE(seen.value("query").toString(), query);
        QCOMPARE(seen.value("scheme").toString(), scheme);
        QCOMPARE(seen.value("host").toString(), host(dl.constData()));
    }

    void parallelLessonRequests()
    {
        // Several servers and offsets at once, as the player and the queue may do together.
        const int servers = qEnvironmentVariableIntValue("VELTORIN_DL_SERVERS");
        struct Pending {
            QNetworkReply *reply;
            int offset;
        };
        // All 18 requests are sent before the first one is waited for. Even numbers use http and
        // odd ones https, each with its own offset, so an answer given to the wrong request shows
        // in its bytes.
        QList<Pending> pending;
        for (int i = 0; i < 18; ++i) {
            const int offset = i * 9973;
            const QUrl address = url(i % 2 ? QStringLiteral("https") : QStringLiteral("http"),
                                     QStringLiteral("dl%1.%2").arg(i % servers).arg(downloadDomain()),
                                     lessonPath(kLid, kAccess, kCid, kLesson + ".velt") + QStringLiteral("?bytes=%1&r=0&f=3&v=24").arg(offset));
            QNetworkRequest request(address);
            request.setTransferTimeout(kRequestTimeoutMs);
            if (!client)
                renewClient();
            pending.append({client->get(request), offset});
        }
        for (const Pending &p : qAsConst(pending)) {
            // While one reply is waited for, others may finish too. Their finished signal is then
            // over, and a loop waiting for it would never end.
            if (!p.reply->isFinished()) {
                QEventLoop loop;
                connect(p.reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
            }
            QCOMPARE(p.reply->error(), QNetworkReply::NoError);
            QVERIFY(p.reply->readAll() == kLessonBytes.mid(p.offset));
            delete p.reply;
        }
        // Counts on the empty log that init() leaves. A request sent twice would show here.
        QCOMPARE(server.requests().size(), 18);
    }

    // The update answer is text that the server hands out unchanged. setUpdateAnswer() replaces it
    // until a reset, which brings back 0-24, as the last lines check.
    void downloadServer()
    {
        const QUrl update(DlUrl + QStringLiteral("players/?p=%1&v=%2").arg(kPlatformCode).arg(kVersionCode));
        QCOMPARE(fetch(update).body, QByteArray("0-24"));
        QVERIFY(server.setUpdateAnswer("25-30"));
        QCOMPARE(fetch(update).body, QByteArray("25-30"));
        QCOMPARE(fetch(QUrl(DlUrl + QStringLiteral("img/cover.png"))).body, kPicture);
        QCOMPARE(fetch(QUrl(DlUrl + QStringLiteral("img/nothing.png"))).status, 404);
        // The encoded slash reaches the server as it is. The server has to answer 404 instead of
        // stepping up out of the picture folder.
        QCOMPARE(fetch(QUrl(DlUrl + QStringLiteral("img/..%2Fcourse.json"))).status, 404);
        QVERIFY(server.reset());
        QCOMPARE(fetch(update).body, QByteArray("0-24"));
    }

    // Paths are resolved against the support address. QUrl removes the dot segments, so the help
    // anchor row really asks for player/. An empty text in the last column is contained in every
    // page, so those rows check the status alone.
    void supportSite_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contains");
        QTest::newRow("home") << "" << 200 << "player/#p1";
        QTest::newRow("player page") << "player/" << 200 << "id=\"p1\"";
        QTest::newRow("player page from a help anchor") << "player/help/../" << 200 << "id=\"p1\"";
        QTest::newRow("errors: network") << "player/help/errors" << 200 << "id=\"net99\"";
        QTest::newRow("errors: file space") << "player/help/errors" << 200 << "id=\"fspace\"";
        QTest::newRow("settings: audio") << "player/help/settings" << 200 << "id=\"aud-err\"";
        QTest::newRow("settings page") << "player/help/setting" << 200 << "Settings";
        QTest::newRow("downloads help") << "player/help/downloads" << 200 << "id=\"e498\"";
        QTest::newRow("course support") << QString::fromLatin1(kLid + '/' + kCid) << 200 << "Test course";
        QTest::newRow("unknown course") << QString::fromLatin1(kLid + '/' + kRefusedCid) << 404 << "";
        QTest::newRow("download page") << QStringLiteral("download/%1/%2/").arg(QString::fromLatin1(kLid), QString::fromLatin1(kAccess)) << 200
                                       << QStringLiteral("id=\"%1\"").arg(QString::fromLatin1(kCid));
        QTest::newRow("download page, wrong access") << QStringLiteral("download/%1/%2/").arg(QString::fromLatin1(kLid), QString(32, QLatin1Char('0'))) << 404 << "";
    }
    void supportSite()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, contains);
        const Answer a = fetch(QUrl(supportUrl()).resolved(QUrl(path)));
        QCOMPARE(a.status, status);
        QVERIFY2(QString::fromUtf8(a.body).contains(contains), qPrintable(contains));
    }

    // Each list holds the statuses of successive requests. A rule works once unless count says
    // otherwise, and count 0 means without end; skip lets that many matching requests pass first.
    // So skip 1 gives 200, 503, 200. The requests go to dl0 over http with GET, which is why the
    // rules for dl1 and https do not touch them.
    void statusFaults_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("3xx names a server, once") << QJsonObject{{"host", "dl0.*"}, {"status", 302}} << QList<int>{302, 200};
        QTest::newRow("skip the first") << QJsonObject{{"path", "*.velt"}, {"status", 503}, {"skip", 1}} << QList<int>{200, 503, 200};
        QTest::newRow("two refusals") << QJsonObject{{"status", 583}, {"count", 2}} << QList<int>{583, 583, 200};
        QTest::newRow("every request") << QJsonObject{{"status", 500}, {"count", 0}} << QList<int>{500, 500, 500};
        QTest::newRow("other host") << QJsonObject{{"host", "dl1.*"}, {"status", 500}} << QList<int>{200, 200};
        QTest::newRow("https only") << QJsonObject{{"scheme", "https"}, {"status", 498}} << QList<int>{200, 200};
        QTest::newRow("GET only") << QJsonObject{{"method", "GET"}, {"status", 499}} << QList<int>{499, 200};
    }
    void statusFaults()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QList<int>, statuses);
        QVERIFY2(server.setFaults({rule}), qPrintable(server.errorString()));
        for (int expected : statuses)
            QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).status, expected);
        // The log marks each request a rule has answered. The marks must equal the expected
        // statuses other than 200, for example one in {200, 503, 200}; this shows that the status
        // came from the rule.
        int faulted = 0;
        for (const QJsonValue &v : server.requests())
            faulted += v.toObject().value("fault").toString() == QLatin1String("status");
        QCOMPARE(faulted, int(std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != 200; })));
    }

    // A range rule sends another part of the file, or names it otherwise, than was asked.
    void rangeFaults_data()
    {
        // start sets an absolute offset and shift moves the asked one. claim chooses the label:
        // left out, the part sent is named truthfully with a 206; none gives a 200 without
        // Content-Range; asked names the asked offset over other bytes.
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");
        const QString from4000 = QStringLiteral("bytes=4000&r=0&f=3&v=24");
        const QByteArray total = QByteArray::number(kLessonSize);
        QTest::newRow("ignores bytes=") << QJsonObject{{"action", "range"}, {"start", 0}, {"claim", "none"}} << from4000 << 200
                                        << QByteArray() << kLessonBytes;
        QTest::newRow("another offset, named") << QJsonObject{{"action", "range"}, {"shift", -1000}} << from4000 << 206
                                               << "bytes 3000-" + QByteArray::number(kLessonSize - 1) + '/' + total << kLessonBytes.mid(3000);
        // The label starts at 4000 but counts the length really sent: 300000 - 3000 = 297000
        // bytes, so its last byte is 4000 + 297000 - 1 = 300999, beyond the end of the file.
        QTest::newRow("another offset, said to be the asked one")
            << QJsonObject{{"action", "range"}, {"shift", -1000}, {"claim", "asked"}} << from4000 << 206
            << "bytes 4000-" + QByteArray::number(kLessonSize + 999) + '/' + total << kLessonBytes.mid(3000);
        QTest::newRow("the asked part, named") << QJsonObject{{"action", "range"}} << from4000 << 206
                                               << "bytes 4000-" + QByteArray::number(kLessonSize - 1) + '/' + total << kLessonBytes.mid(4000);
        QTest::newRow("a part without a name") << QJsonObject{{"action", "range"}, {"claim", "none"}} << from4000 << 200 << QByteArray()
                                               << kLessonBytes.mid(4000);
    }
    void rangeFaults()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, body);
        QVERIFY2(server.setFaults({rule}), qPrintable(server.errorString()));
        const Answer a = lesson(query);
        QCOMPARE(a.status, status);
        QCOMPARE(a.header("Content-Range"), contentRange);
        QVERIFY(a.body == body);
        QCOMPARE(lastRequest().value("fault").toString(), QStringLiteral("range"));
        const Answer after = lesson(query); // once: then the plain rest again
        QCOMPARE(after.status, 200);
        QCOMPARE(after.header("Content-Range"), QByteArray());
        QVERIFY(after.body == kLessonBytes.mid(4000));
        // A claim that is not known makes the whole script invalid, and setFaults() reports it.
        QVERIFY(!server.setFaults({QJsonObject{{"action", "range"}, {"claim", "maybe"}}}));
    }

    void statusFaultWithHeaders()
    {
        // A rule for one frame kind only: permission answers carry a scripted x-wait.
        QVERIFY(server.setFaults({QJsonObject{{"host", appUrl().host()}, {"kind", 50}, {"status", 200},
                                              {"headers", QJsonObject{{"x-wait", 1234}}}, {"body", "{}"}}}));
        // The refresh goes first and must leave the rule unused. Had it matched, the rule's single
        // use would be gone, and the permission answer after it would lack the 1234.
        QCOMPARE(fetch(appUrl(), "POST", frame(11, bin(kLid), bin(kCid) + be64(kStamp))).body, QByteArray("{}"));
        const Answer a = fetch(appUrl(), "POST", frame(50, bin(kLid), bin(kExamRetake)));
        QCOMPARE(a.header("x-wait"), QByteArray("1234"));
        QCOMPARE(lastRequest().value("fault").toString(), QStringLiteral("status"));
    }

    // The server announces the full length but closes the connection after the given number of
    // body bytes; 0 still sends the headers.
    void cutFault_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("before the body") << 0;
        QTest::newRow("after 1000 bytes") << 1000;
        QTest::newRow("after 200000 bytes") << 200000;
    }
    void cutFault()
    {
        QFETCH(int, bytes);
        QVERIFY(server.setFaults({QJsonObject{{"action", "cut"}, {"bytes", bytes}}}));
        // A raw socket sees exactly what the server sends: Qt's HTTP client may resend a
        // request whose connection closed early, or end a cut answer without an error.
        QTcpSocket socket;
        socket.connectToHost(host("dl0"), 80);
        QVERIFY(socket.waitForConnected(kRequestTimeoutMs));
        // The request does not ask for the connection to be closed, so the reading loop ends
        // because the server cuts it, or else at the timeout.
        socket.write(QStringLiteral("GET %1?bytes=0&r=0&f=3&v=24 HTTP/1.1\r\nHost: %2\r\n\r\n")
                         .arg(lessonPath(kLid, kAccess, kCid, kLesson + ".velt"), host("dl0"))
                         .toLatin1());
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kRequestTimeoutMs))
            received += socket.readAll();
        // Bytes that came together with the close are still in the buffer when the loop stops.
        received += socket.readAll();
        const int split = received.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        QVERIFY(received.left(split).contains(QByteArray("Content-Length: ") + QByteArray::number(kLessonSize)));
        QCOMPARE(received.mid(split + 4), kLessonBytes.left(bytes));
        // Shows that the server closed the connection; after a mere timeout the socket would still
        // be connected.
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).body.size(), kLessonSize);
    }

    void stallFault_data()
    {
        QTest::addColumn<int>("bytes");
        // A negative number leaves bytes out of the rule, so the server stalls before it sends
        // anything; 0 would be a different case.
        QTest::newRow("before answering") << -1;
        QTest::newRow("after 5000 bytes") << 5000;
    }
    void stallFault()
    {
        QFETCH(int, bytes);
        QJsonObject rule{{"host", "dl*"}, {"action", "stall"}, {"seconds", 120}};
        if (bytes >= 0)
            rule.insert("bytes", bytes);
        QVERIFY(server.setFaults({rule}));
        // The client gives up after one second without progress, as the program's timeouts do.
        const Answer a = lesson(QStringLiteral("bytes=0&r=0&f=3&v=24"), kLesson + ".velt", "dl0", QStringLiteral("http"), 1000);
        // The client's own timeout ends the request, long before the stall of 120 seconds does.
        // What arrived until then is kept: nothing for -1, otherwise the first 5000 bytes.
        QCOMPARE(a.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(a.body, kLessonBytes.left(qMax(0, bytes)));
        QVERIFY(server.reset());  // ends the stall on the server at once
        QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).body.size(), kLessonSize);
    }

    // 100000 bytes at 20000 per step make five pieces in about half a second. Pieces may be joined
    // on their way to the client, so only half of them, 5 / 2 = 2 in whole numbers, are required.
    void throttleFault()
    {
        constexpr int kRate = 200000;  // 20000 bytes every 100 ms
        QVERIFY(server.setFaults({QJsonObject{{"action", "throttle"}, {"rate", kRate}}}));
        const Answer a = lesson(QStringLiteral("r=0&f=3&v=24&bytes=0"), kLesson + "L.velt");
        QCOMPARE(a.error, QNetworkReply::NoError);
        QVERIFY(a.body == kLowBytes);
        QVERIFY2(a.chunks >= kLowSize / (kRate / 10) / 2, qPrintable(QString::number(a.chunks)));
        QCOMPARE(lastRequest().value("fault").toString(), QStringLiteral("throttle"));
    }

    // Each row is wrong in one respect. The misspelt key in the second row is deliberate: an
    // ignored key would make a rule match more requests than its writer meant. The line break in a
    // header value would start a second header.
    void invalidFaultScripts_data()
    {
        QTest::addColumn<QJsonArray>("rules");
        QTest::newRow("unknown action") << QJsonArray{QJsonObject{{"action", "explode"}}};
        QTest::newRow("unknown key") << QJsonArray{QJsonObject{{"status", 500}, {"hots", "dl0.*"}}};
        QTest::newRow("status missing") << QJsonArray{QJsonObject{{"action", "status"}}};
        QTest::newRow("status out of range") << QJsonArray{QJsonObject{{"status", 42}}};
        QTest::newRow("throttle without rate") << QJsonArray{QJsonObject{{"action", "throttle"}}};
        QTest::newRow("stall too long") << QJsonArray{QJsonObject{{"action", "stall"}, {"seconds", 100000}}};
        QTest::newRow("negative count") << QJsonArray{QJsonObject{{"status", 500}, {"count", -1}}};
        QTest::newRow("header with a line break") << QJsonArray{QJsonObject{{"status", 200}, {"headers", QJsonObject{{"x-wait", "1\r\nx: y"}}}}};
        QTest::newRow("not an object") << QJsonArray{42};
    }
    void invalidFaultScripts()
    {
        QFETCH(QJsonArray, rules);
        // A lasting rule is in force before the bad script is sent. The 503 afterwards proves that
        // a refused script changes nothing, neither clearing the old rules nor applying part of
        // the new ones.
        QVERIFY(server.setFaults({QJsonObject{{"status", 503}, {"count", 0}}}));
        QVERIFY(!server.setFaults(rules));
        QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).status, 503);  // the old script stays
    }

    void everyNameOverHttpAndHttps_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        const int servers = qEnvironmentVariableIntValue("VELTORIN_DL_SERVERS");
        // Without this check a missing variable would silently leave out the rows of the lesson
        // servers.
        QVERIFY(servers > 0);
        // Each scheme gets three fixed hosts and one row per lesson server; with two servers that
        // makes ten rows. The scheme of the address constants is replaced, so each host is tried
        // both ways.
        for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
            QUrl app = appUrl();
            app.setScheme(scheme);
            QTest::addRow("%s app", qPrintable(scheme)) << app << QByteArray("POST") << frame(11, bin(kLid), bin(kCid) + be64(kStamp));
            QUrl files(DlUrl + QStringLiteral("players/?p=1&v=24"));
            files.setScheme(scheme);
            QTest::addRow("%s files", qPrintable(scheme)) << files << QByteArray("GET") << QByteArray();
            QUrl www(supportUrl());
            www.setScheme(scheme);
            QTest::addRow("%s www", qPrintable(scheme)) << www << QByteArray("GET") << QByteArray();
            for (int n = 0; n < servers; ++n) {
                QTest::addRow("%s dl%d", qPrintable(scheme), n)
                    << url(scheme, QStringLiteral("dl%1.%2").arg(n).arg(downloadDomain()),
                           lessonPath(kLid, kAccess, kCid, kLesson + "L.velt") + QStringLiteral("?bytes=0&r=0&f=3&v=24"))
                    << QByteArray("GET") << QByteArray();
            }
        }
    }
    void everyNameOverHttpAndHttps()
    {
        QFETCH(QUrl, address);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        // Certificate checks stay on: the namespace's CA is trusted through /etc/ssl/certs.
        const Answer a = fetch(address, verb, body);
        QCOMPARE(a.error, QNetworkReply::NoError);
        QCOMPARE(a.status, 200);
        // The server logs the name it was asked under, which shows that the request arrived for
        // this host and not for another of its names.
        QCOMPARE(lastRequest().value("host").toString(), address.host());
    }

    void lessonServerCountFromDns()
    {
        QDnsLookup lookup(QDnsLookup::A, QStringLiteral("dl.") + downloadDomain());
        QEventLoop loop;
        connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
        lookup.lookup();
        loop.exec();
        QCOMPARE(lookup.error(), QDnsLookup::NoError);
        const int servers = qEnvironmentVariableIntValue("VELTORIN_DL_SERVERS");
        QCOMPARE(lookup.hostAddressRecords().size(), servers);
        QSet<QString> addresses;
        for (const QDnsHostAddressRecord &r : lookup.hostAddressRecords())
            addresses.insert(r.value().toString());
        for (int n = 1; n <= servers; ++n)
            QVERIFY(addresses.contains(QStringLiteral("127.0.0.%1").arg(n)));
    }

    // Restarts the server with a certificate the client cannot verify. The handshake has to fail
    // before any HTTP answer, hence status 0. The plain request shows that the server itself is
    // up, so the certificate is the cause.
    void untrustedCertificateRefused()
    {
        QVERIFY2(server.start(content, {QStringLiteral("--untrusted")}), qPrintable(server.errorString()));
        renewClient();
        const Answer tls = fetch(QUrl(DlUrl + QStringLiteral("players/?p=1&v=24")));
        QCOMPARE(tls.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(tls.status, 0);
        const Answer plain = fetch(url("http", QUrl(DlUrl).host(), QStringLiteral("/players/?p=1&v=24")));
        QCOMPARE(plain.body, QByteArray("0-24"));
        // Back to the normal certificate for the tests that follow. The client is renewed again,
        // and the last line checks that https works once more.
        QVERIFY2(server.start(content), qPrintable(server.errorString()));
        renewClient();
        QCOMPARE(fetch(QUrl(DlUrl + QStringLiteral("players/?p=1&v=24"))).error, QNetworkReply::NoError);
    }

    // Rules can also be given as a JSON file on the command line. The file is closed before the
    // start so that its content is on disk when the server reads it. A restart without the
    // argument drops the rules again.
    void faultScriptAtStart()
    {
        const QString script = vltest::scratchDir(QStringLiteral("script")) + QStringLiteral("/faults.json");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"([{"host": "dl0.*", "status": 584, "count": 0}])");
        f.close();
        QVERIFY2(server.start(content, {QStringLiteral("--faults"), script}), qPrintable(server.errorString()));
        renewClient();
        QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).status, 584);
        QVERIFY(server.start(content));
        renewClient();
        QCOMPARE(lesson(QStringLiteral("bytes=0&r=0&f=3&v=24")).status, 200);
    }

    void cleanupTestCase()
    {
        // The client is a namespace variable and would otherwise live until after main() has
        // returned, later than the application object its networking relies on.
        client.reset();
        server.stop();
    }
};

VL_TEST_MAIN(TestServer)
#include "tst_server.moc"
