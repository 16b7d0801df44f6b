// Windows side: the thread execution state for keep-awake and the topmost z-order band.
#include "platform/platform.h"

#include <QWindow>

#include <windows.h>

namespace Platform {
namespace {
bool g_awake = false;
}

void setKeepAwake(bool on)
{
    g_awake = on;
    SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED) : ES_CONTINUOUS);
}

bool keepAwake() { return g_awake; }

void setAlwaysOnTop(QWindow *window, bool on)
{
    if (!window)
        return;
    SetWindowPos(reinterpret_cast<HWND>(window->winId()), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

} // namespace Platform
