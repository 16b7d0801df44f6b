/*
 * Checks web addresses and folders before handing them to the desktop, and restarts the program; a
 * refusal or a failed launch comes back as false.
 */
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Platform {

bool openWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool openFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool restartProgram()
{
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
}

} // namespace Platform
