/*
 * Runs the reference server as a child process and drives it over HTTP. start() launches the
 * program and reads its standard output until the ready line appears; the calls that query or
 * change the running server go through control(), which blocks in a local event loop until the
 * reply is finished. Both leave their failure text in error_. stop() may be called repeatedly and
 * also runs on restart and destruction. writeCourse() needs no running server and only fills a
 * content folder.
 */
#include "tests/support/refserver.h"

#include "buildconfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace vltest {

namespace {
// The server reads a few small files and binds two ports; far less than this.
constexpr int kStartTimeoutMs = 15000;
// Used twice in stop(), after terminate and again after kill, so stopping can take up to 10
// seconds.
constexpr int kStopTimeoutMs = 5000;
// Control calls answer at once; a stalled test server is a failure, not a wait.
constexpr int kControlTimeoutMs = 10000;
const char kReadyLine[] = "vlserver ready";
} // namespace

RefServer::RefServer() = default;

RefServer::~RefServer()
{
    stop();
    delete network_;
}

bool RefServer::available()
{
    return qEnvironmentVariable("VELTORIN_NETNS") == QLatin1String("1") && !qEnvironmentVariableIsEmpty("VELTORIN_CA_DIR");
}

QString RefServer::program()
{
    return QStringLiteral(VELTORIN_BUILD_DIR "/vlserver");
}

bool RefServer::start(const QString &contentDir, const QStringList &extraArgs)
{
    // A second start() replaces the running server, whose ports must be free before the new one
    // binds them.
    stop();
    error_.clear();
    if (!available()) {
        error_ = QStringLiteral("not inside the test network namespace");
        return false;
    }
    process_ = new QProcess;
    // Errors go straight to the test's own stderr, so only standard output has to be drained and
    // searched for the ready line.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--content"), contentDir,
                     QStringLiteral("--domain"), QStringLiteral(VELTORIN_DL_DOMAIN),
                     QStringLiteral("--app-host"), QStringLiteral(VELTORIN_APP_HOST),
                     QStringLiteral("--files-host"), QStringLiteral(VELTORIN_DL_HOST),
                     QStringLiteral("--www-host"), QUrl(QStringLiteral(VELTORIN_SUPPORT_URL)).host(),
                     QStringLiteral("--exit-with-stdin")};
    args += extraArgs;
    process_->start(program(), args);
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Output is accumulated because the ready line may arrive split over two reads. Waiting in
    // slices of 100 ms lets the loop notice an early exit or the time limit.
    while (!output.contains(kReadyLine) && clock.elapsed() < kStartTimeoutMs) {
        if (process_->state() == QProcess::NotRunning)
            break;
        process_->waitForReadyRead(100);
        output += process_->readAllStandardOutput();
    }
    if (!output.contains(kReadyLine)) {
        // Must be built before stop(), which deletes the process along with its exit code and
        // remaining output.
        error_ = QStringLiteral("vlserver did not start (exit code %1): %2")
                     .arg(process_->exitCode())
                     .arg(QString::fromLocal8Bit(output + process_->readAllStandardOutput()));
        stop();
        return false;
    }
    return true;
}

void RefServer::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(kStopTimeoutMs)) {
            process_->kill();
            process_->waitForFinished(kStopTimeoutMs);
        }
    }
    delete process_;
    process_ = nullptr;
}

bool RefServer::isRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

QByteArray RefServer::control(const QByteArray &verb, const QString &path, const QByteArray &body, bool *ok)
{
    *ok = false;
    if (!network_) {
        network_ = new QNetworkAccessManager;
        // Keeps a proxy configured for the application or system from catching requests to the ctl
        // host.
        network_->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request(QUrl(QStringLiteral("http://ctl.%1%2").arg(QStringLiteral(VELTORIN_DL_DOMAIN), path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // The event loop below has no timer of its own; this aborts a stalled transfer, which emits
    // finished and ends the wait.
    request.setTransferTimeout(kControlTimeoutMs);
    QNetworkReply *reply = network_->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 200 counts as success. Without an HTTP answer the attribute is invalid and toInt()
    // gives 0, so a connection failure is reported as status 0.
    if (status == 200) {
        *ok = true;
    } else {
        error_ = QStringLiteral("control %1 %2: status %3, %4: %5")
                     .arg(QString::fromLatin1(verb), path)
                     .arg(status)
                     .arg(reply->errorString(), QString::fromUtf8(answer));
    }
    reply->deleteLater();
    return answer;
}

bool RefServer::setFaults(const QJsonArray &rules)
{
    bool ok = false;
    control("POST", QStringLiteral("/faults"), QJsonDocument(rules).toJson(QJsonDocument::Compact), &ok);
    return ok;
}

QJsonArray RefServer::requests()
{
    bool ok = false;
    const QByteArray answer = control("GET", QStringLiteral("/requests"), {}, &ok);
    // A body that is not a JSON array becomes an empty array, so a failed call can look like no
    // requests at all; the reason is then in errorString().
    return QJsonDocument::fromJson(answer).array();
}

QJsonArray RefServer::uploads()
{
    bool ok = false;
    const QByteArray answer = control("GET", QStringLiteral("/uploads"), {}, &ok);
    return QJsonDocument::fromJson(answer).array();
}

bool RefServer::reset()
{
    bool ok = false;
    control("POST", QStringLiteral("/reset"), {}, &ok);
    return ok;
}

bool RefServer::reload()
{
    bool ok = false;
    control("POST", QStringLiteral("/reload"), {}, &ok);
    return ok;
}

bool RefServer::setUpdateAnswer(const QByteArray &minLatest)
{
    bool ok = false;
    control("POST", QStringLiteral("/update"), minLatest, &ok);
    return ok;
}

bool RefServer::writeCourse(const QString &contentDir, const QString &folder, const QJsonObject &course,
                            const QMap<QString, QByteArray> &files, const QMap<QString, QByteArray> &images)
{
    const QDir dir(QDir(contentDir).filePath(folder));
    // mkpath also creates missing parents, so the course folder itself appears here even when both
    // maps are empty.
    if (!dir.mkpath(QStringLiteral("files")) || !dir.mkpath(QStringLiteral("img")))
        return false;
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    if (!write(dir.filePath(QStringLiteral("course.json")), QJsonDocument(course).toJson()))
        return false;
    // Files from an earlier call whose names are not in the map stay in the folder.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!write(dir.filePath(QStringLiteral("files/") + it.key()), it.value()))
            return false;
    }
    for (auto it = images.begin(); it != images.end(); ++it) {
        if (!write(dir.filePath(QStringLiteral("img/") + it.key()), it.value()))
            return false;
    }
    return true;
}

} // namespace vltest
