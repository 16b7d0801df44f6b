#pragma once
// Command line of vlserver (see server/README.md).
#include <QString>
#include <QStringList>

struct Options {
    QString content;                  // content folder (one sub-folder per course)
    QString listen = QStringLiteral("127.0.0.1");
    int httpPort = 80;
    int httpsPort = 443;
    QString domain = QStringLiteral("veltorin.test");
    QString appHost, filesHost, wwwHost, ctlHost;  // default: app., files., www., ctl. + domain
    int dlServers = 3;                // dl0 .. dl(N-1); VELTORIN_DL_SERVERS overrides the default
    QString cert, key;                // default: $VELTORIN_CA_DIR/server.{crt,key}
    bool untrusted = false;           // https presents $VELTORIN_CA_DIR/untrusted.{crt,key}
    QString update = QStringLiteral("0-24");  // answer of the update check, "min-latest"
    int minVersion = 24;              // lesson requests with a lower v get 581
    int unknownStatus = 561;          // refresh/permission status for a course the server does not know
    QString faults;                   // fault script to start with (JSON array file)
    bool exitWithStdin = false;       // stop when standard input closes (the starter died)
    bool verbose = false;             // one line per request on standard error

    // Fills the options; returns an error text, or empty.
    QString parse(const QStringList &args);
    static QString usage();
};
