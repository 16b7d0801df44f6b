/*
 * Turns the build settings' host names and addresses into strings; the two constants are
 * initialised at start-up, so another file's static initialiser must not read them.
 */
#include "core/urls.h"

#include "buildconfig.h"

const QString AppUrl = QStringLiteral("https://" VELTORIN_APP_HOST "/?p=%1&v=%2").arg(kPlatformCode).arg(kVersionCode);
const QString DlUrl = QStringLiteral("https://" VELTORIN_DL_HOST "/");

QString downloadDomain() { return QStringLiteral(VELTORIN_DL_DOMAIN); }
QString supportUrl() { return QStringLiteral(VELTORIN_SUPPORT_URL); }
QString downloadWebUrl() { return QStringLiteral(VELTORIN_DLWEB_URL); }
QString homeUrl() { return QStringLiteral(VELTORIN_HOME_URL); }
