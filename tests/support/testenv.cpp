/*
 * Keeps a test run's files apart from those of an installed program: the process takes the
 * application's identity, empties the data folder that goes with it, and gets fresh scratch
 * folders. The application name comes before any use of the data folder, because Qt builds that
 * path from it.
 */
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>

namespace vltest {

void prepareEnvironment()
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.3.24"));
    wipeDataFolder();
}

void wipeDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Refuse to wipe anything but a test's own folder (ctest points XDG_DATA_HOME into the build tree).
    if (!qEnvironmentVariableIsSet("VELTORIN_TEST_HOME") || !folder.startsWith(qEnvironmentVariable("VELTORIN_TEST_HOME")))
        qFatal("test data folder %s is not inside VELTORIN_TEST_HOME", qPrintable(folder));
    QDir(folder).removeRecursively();
}

void closeDatabase()
{
    {
        // The inner block destroys this handle before removeDatabase, which requires that no copy
        // of the connection is left. Passing false avoids opening it just to close it.
        QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
}

QString scratchDir(const QString &name)
{
    QDir dir(qEnvironmentVariable("VELTORIN_TEST_HOME") + QStringLiteral("/scratch/") + name);
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

QString buildDir()
{
    return QStringLiteral(VELTORIN_BUILD_DIR);
}

} // namespace vltest
