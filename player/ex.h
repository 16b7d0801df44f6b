#pragma once
#include <QString>

#include "core/errors.h"

// The engine's error object: thrown inside the engine, caught once by the play job and
// turned into the Engine's Error signal. Codes are those of core/errors.h; Error::None
// means "stopped on request" and is never reported.
class EX
{
public:
    explicit EX(int code, int detail = 0, const QString &text = QString()) : code(code), detail(detail), text(text) {}

    int code;
    int detail;   // FFmpeg result, QFileDevice::FileError, QAudio::Error or MiB, by code
    QString text; // empty except for the free-space error
};
