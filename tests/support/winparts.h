#pragma once
// The window's parts, built as the program's entry point builds them, for tests that run the
// whole window: Win win(vltest::winParts());
#include <memory>

#include "core/config.h"
#include "core/programparts.h"
#include "player/engine.h"
#include "window/win.h"

namespace vltest {

inline WinParts winParts()
{
    WinParts parts;
    parts.program = buildProgramParts();
    const Config *config = parts.program.config;
    parts.makeEngine = [config] { return std::make_unique<Engine>(config); };
    return parts;
}

} // namespace vltest
