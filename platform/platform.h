#pragma once
#include <QString>

class QUrl;
class QWindow;

// The few things this program asks of the operating system. Each call is cheap and
// never fails loudly: where a facility is missing (no session bus, say) it does nothing.
namespace Platform {

// What a playing lesson keeps awake: nothing, the system (no sleep), or the system and the
// display (no screen saver, no blanking).
enum class Awake { Nothing, System, Display };
void setKeepAwake(Awake what);
Awake keepAwake();

// Puts the window above all others, or back among them, without moving it.
void setAlwaysOnTop(QWindow *window, bool on);

// Opens a web address in the user's browser. Only http and https are handed over:
// addresses come from course documents and servers, and must never start a program.
bool openWebUrl(const QUrl &url);

// Shows a folder in the file manager.
bool openFolder(const QString &path);

// Starts this program's executable again, detached and without arguments.
bool restartProgram();

} // namespace Platform
