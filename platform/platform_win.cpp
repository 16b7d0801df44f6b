// Windows side: the thread execution state for keep-awake and the topmost z-order band.
#include "platform/platform.h"

#include <QWindow>

#include <windows.h>

namespace Platform {
namespace {
Awake g_awake = Awake::Nothing;
}

void setKeepAwake(Awake what)
{
    g_awake = what;
    EXECUTION_STATE state = ES_CONTINUOUS;
    if (what != Awake::Nothing)
        state |= ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED;
    if (what == Awake::Display)
        state |= ES_DISPLAY_REQUIRED;
    SetThreadExecutionState(state);
}

Awake keepAwake() { return g_awake; }

void setAlwaysOnTop(QWindow *window, bool on)
{
    if (!window)
        return;
    SetWindowPos(reinterpret_cast<HWND>(window->winId()), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

} // namespace Platform
