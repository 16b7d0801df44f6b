/*
 * Turns the stored choice into Qt attributes; any other value leaves Qt's own selection in place.
 */
#include "core/graphics.h"

#include <QCoreApplication>

#include "core/database.h"

void applyGraphicsInterface()
{
    const QString api = readConfigValue(QStringLiteral("vapi"));
    if (api == QLatin1String("OpenGL")) {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    } else if (api == QLatin1String("D3D11") || api == QLatin1String("D3D9")) {
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
        // ANGLE's platform names are lower case, so D3D11 becomes d3d11.
        qputenv("QT_ANGLE_PLATFORM", api.toLower().toLatin1());
    }
}
