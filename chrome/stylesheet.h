#pragma once
#include <QString>

// The application-wide style sheet set at start-up.
const QString &globalStyleSheet();
