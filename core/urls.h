#pragma once
#include <QString>

// Identity this program announces to its servers.
constexpr int kPlatformCode = 1;
constexpr int kVersionCode = 24;
// Format code of every lesson file request (the player's and the download queue's).
constexpr int kLessonFormat = 3;

// Process-wide server addresses, built once before main() from the build settings.
extern const QString AppUrl;   // application server: "https://" host "/?p=1&v=24"
extern const QString DlUrl;    // download server: "https://" host "/"

// Domain of the numbered lesson servers ("dl0." + domain, ...).
QString downloadDomain();
// Web addresses opened in the browser; each ends with "/".
QString supportUrl();
QString downloadWebUrl();
QString homeUrl();
