#pragma once
// Starts the reference course server (build/vlserver) for integration tests and talks to its
// control API. The server answers the program's real host names on ports 80 and 443, so it
// can only run inside the private network namespace that scripts/test.sh sets up
// (scripts/lib/netns.sh); outside it, available() is false and network tests QSKIP:
//
//     if (!vltest::RefServer::available())
//         QSKIP("needs the test network namespace (run scripts/test.sh)");
//
// Content folder: one sub-folder per course, see server/README.md and writeCourse().
// Fault rules: see server/README.md ("Fault script").
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QProcess;

namespace vltest {

class RefServer
{
public:
    RefServer();
    ~RefServer();
    RefServer(const RefServer &) = delete;
    RefServer &operator=(const RefServer &) = delete;

    // True inside the test namespace (VELTORIN_NETNS=1 with its CA), where the server can run.
    static bool available();
    // Path of the server program in the build tree.
    static QString program();

    // Starts the server on the content folder and waits until it listens; extraArgs go to
    // vlserver (for example "--untrusted", "--update", "25-30", "--faults", file).
    bool start(const QString &contentDir, const QStringList &extraArgs = {});
    void stop();
    bool isRunning() const;

    bool setFaults(const QJsonArray &rules);  // replaces the fault script
    QJsonArray requests();                    // every request seen: scheme, host, method, path, query, status, ...
    QJsonArray uploads();                     // outbox records received (kinds 100, 101), decoded
    bool reset();                             // forgets faults, requests, uploads and exam attempts
    bool reload();                            // reads the content folder again (after editing it)
    bool setUpdateAnswer(const QByteArray &minLatest);  // the update check's answer, e.g. "25-30"

    // What went wrong last (start-up output, control API answer).
    QString errorString() const { return error_; }

    // Writes <contentDir>/<folder>/course.json from `course` (members of server/README.md),
    // lesson files into files/ and pictures into img/.
    static bool writeCourse(const QString &contentDir, const QString &folder, const QJsonObject &course,
                            const QMap<QString, QByteArray> &files = {},
                            const QMap<QString, QByteArray> &images = {});

private:
    QByteArray control(const QByteArray &verb, const QString &path, const QByteArray &body, bool *ok);

    QProcess *process_ = nullptr;
    QNetworkAccessManager *network_ = nullptr;
    QString error_;
};

} // namespace vltest
