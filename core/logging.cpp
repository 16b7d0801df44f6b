/*
 * Gives each log category its rule name and QtWarningMsg as the lowest level on by default.
 */
#include "core/logging.h"

Q_LOGGING_CATEGORY(lcEngine, "veltorin.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlayer, "veltorin.player", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInput, "veltorin.input", QtWarningMsg)
Q_LOGGING_CATEGORY(lcQueue, "veltorin.queue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "veltorin.session", QtWarningMsg)
