#pragma once
// The program's log categories, one per part. All are quiet unless asked for: warnings and
// above only, so a normal run prints nothing; QT_LOGGING_RULES turns on the rest, for example
// QT_LOGGING_RULES="veltorin.*.info=true" (one line per lesson opened, seek, failure and stop)
// or "veltorin.engine.debug=true" (README.md lists them).
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcEngine) // veltorin.engine: play jobs, seeks, stops, failures
Q_DECLARE_LOGGING_CATEGORY(lcPlayer) // veltorin.player: the presentation thread, audio output
Q_DECLARE_LOGGING_CATEGORY(lcInput) // veltorin.input: the playing lesson's ranged download
Q_DECLARE_LOGGING_CATEGORY(lcQueue) // veltorin.queue: the night download queue and its worker
Q_DECLARE_LOGGING_CATEGORY(lcSession) // veltorin.session: lessons opened and stopped, positions kept
