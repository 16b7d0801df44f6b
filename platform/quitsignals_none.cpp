#include "platform/quitsignals.h"

// A windowed program on Windows receives none of these signals; the end of a session reaches
// it through its window messages instead.
QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
}

QuitSignals::~QuitSignals() = default;
