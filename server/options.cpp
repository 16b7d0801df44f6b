/*
 * Builds the server's settings from built-in defaults, the environment and the command line, with
 * the command line winning. parse walks the arguments first and derives host names and certificate
 * paths afterwards, because those depend on the final domain and on the untrusted switch. The
 * first problem ends parsing with a text, and fields set up to then keep their new values.
 */
#include "server/options.h"

#include <QDir>

QString Options::usage()
{
    return QStringLiteral(
        "usage: vlserver --content DIR [--listen ADDR] [--http-port N] [--https-port N]\n"
        "                [--domain NAME] [--app-host H] [--files-host H] [--www-host H] [--ctl-host H]\n"
        "                [--dl-servers N] [--cert FILE --key FILE] [--untrusted] [--update MIN-LATEST]\n"
        "                [--min-version N] [--unknown-status N] [--faults FILE] [--exit-with-stdin] [--verbose]\n");
}

QString Options::parse(const QStringList &args)
{
    const QString caDir = qEnvironmentVariable("VELTORIN_CA_DIR");
    bool ok = true;
    // A variable that is unset, not an integer or below 1 leaves the built-in count; --dl-servers
    // can still override it in the loop.
    const int envServers = qEnvironmentVariableIntValue("VELTORIN_DL_SERVERS", &ok);
    if (ok && envServers > 0)
        dlServers = envServers;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Moves i onto the value it takes, so the loop goes on with the argument after it. The
        // value is taken as it stands, even if it looks like another option.
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args.at(++i);
            return true;
        };
        // Both bounds are inclusive, and the target is written only after the check, so a refused
        // number leaves the old setting.
        auto number = [&](int *out, int lo, int hi) {
            QString v;
            if (!value(&v))
                return false;
            bool good = false;
            const int n = v.toInt(&good);
            if (!good || n < lo || n > hi)
                return false;
            *out = n;
            return true;
        };
        bool good = true;
        if (a == QLatin1String("--content")) good = value(&content);
        else if (a == QLatin1String("--listen")) good = value(&listen);
        else if (a == QLatin1String("--http-port")) good = number(&httpPort, 0, 65535);
        else if (a == QLatin1String("--https-port")) good = number(&httpsPort, 0, 65535);
        else if (a == QLatin1String("--domain")) good = value(&domain);
        else if (a == QLatin1String("--app-host")) good = value(&appHost);
        else if (a == QLatin1String("--files-host")) good = value(&filesHost);
        else if (a == QLatin1String("--www-host")) good = value(&wwwHost);
        else if (a == QLatin1String("--ctl-host")) good = value(&ctlHost);
        else if (a == QLatin1String("--dl-servers")) good = number(&dlServers, 1, 64);
        else if (a == QLatin1String("--cert")) good = value(&cert);
        else if (a == QLatin1String("--key")) good = value(&key);
        else if (a == QLatin1String("--untrusted")) untrusted = true;
        else if (a == QLatin1String("--update")) good = value(&update);
        else if (a == QLatin1String("--min-version")) good = number(&minVersion, 0, 1000000);
        else if (a == QLatin1String("--unknown-status")) good = number(&unknownStatus, 300, 999);
        else if (a == QLatin1String("--faults")) good = value(&faults);
        else if (a == QLatin1String("--exit-with-stdin")) exitWithStdin = true;
        else if (a == QLatin1String("--verbose")) verbose = true;
        else return QStringLiteral("unknown argument %1").arg(a);
        if (!good)
            return QStringLiteral("%1 needs a valid value").arg(a);
    }
    if (content.isEmpty())
        return QStringLiteral("--content is required");
    // Service lower-cases the Host header before comparing it, so the domain and the names derived
    // from it must be lower case too.
    domain = domain.toLower();
    if (appHost.isEmpty()) appHost = QStringLiteral("app.") + domain;
    if (filesHost.isEmpty()) filesHost = QStringLiteral("files.") + domain;
    if (wwwHost.isEmpty()) wwwHost = QStringLiteral("www.") + domain;
    if (ctlHost.isEmpty()) ctlHost = QStringLiteral("ctl.") + domain;
    const QString pair = untrusted ? QStringLiteral("untrusted") : QStringLiteral("server");
    // Certificate and key are filled in separately: an explicit path wins over the folder, and
    // giving just one of them takes the other from there.
    if (cert.isEmpty() && !caDir.isEmpty()) cert = QDir(caDir).filePath(pair + QStringLiteral(".crt"));
    if (key.isEmpty() && !caDir.isEmpty()) key = QDir(caDir).filePath(pair + QStringLiteral(".key"));
    // Tested last, once the folder has had its chance to supply both paths. Port 0 opens no https
    // listener, so it needs neither.
    if (httpsPort != 0 && (cert.isEmpty() || key.isEmpty()))
        return QStringLiteral("https needs --cert and --key (or VELTORIN_CA_DIR); --https-port 0 turns it off");
    return {};
}
