// Linux side: the freedesktop screen-saver inhibitor (the display) and logind's sleep inhibitor
// (the system) for keep-awake, and the window manager's stay-on-top state for always-on-top.
#include "platform/platform.h"
#include "platform/logind_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QWindow>

namespace Platform {
namespace {

const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kWho = QStringLiteral("Veltorin");
const QString kReason = QStringLiteral("Playing a lesson");

// User-interface thread only, like every caller of this file.
struct AwakeState
{
    Awake level = Awake::Nothing;
    // The display: the screen saver's inhibitor, held while the level is Display.
    quint32 screenCookie = 0;
    int screenGeneration = 0; // drops answers that arrive after a later change
    // The system: logind's inhibitor, released when this descriptor closes.
    QDBusUnixFileDescriptor sleepLock;
    int sleepGeneration = 0;
};

AwakeState &awake()
{
    static AwakeState state;
    return state;
}

QDBusMessage saverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverService, method);
}

// Asynchronous calls only: a missing or hung service never stalls the window.
void holdDisplay(bool on)
{
    AwakeState &st = awake();
    const int generation = ++st.screenGeneration;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!on) {
        if (st.screenCookie && session.isConnected())
            session.asyncCall(saverCall(QStringLiteral("UnInhibit")) << st.screenCookie);
        st.screenCookie = 0;
        return;
    }
    if (!session.isConnected())
        return;
    auto *watch = new QDBusPendingCallWatcher(session.asyncCall(saverCall(QStringLiteral("Inhibit")) << kWho << kReason));
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, [generation](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<quint32> reply = *w;
        AwakeState &st = awake();
        if (!reply.isError()) {
            if (st.level == Awake::Display && st.screenGeneration == generation)
                st.screenCookie = reply.value();
            else // given up meanwhile: hand it straight back
                QDBusConnection::sessionBus().asyncCall(saverCall(QStringLiteral("UnInhibit")) << reply.value());
        }
        w->deleteLater();
    });
}

void holdSystem(bool on)
{
    AwakeState &st = awake();
    const int generation = ++st.sleepGeneration;
    if (!on) {
        st.sleepLock = QDBusUnixFileDescriptor();
        return;
    }
    Logind::inhibit(QStringLiteral("sleep:idle"), kReason, nullptr, [generation](QDBusUnixFileDescriptor lock) {
        AwakeState &st = awake();
        if (st.level != Awake::Nothing && st.sleepGeneration == generation)
            st.sleepLock = lock; // a stale one closes as it goes out of scope
    });
}

} // namespace

void setKeepAwake(Awake what)
{
    AwakeState &st = awake();
    if (st.level == what)
        return;
    const bool displayBefore = st.level == Awake::Display;
    const bool systemBefore = st.level != Awake::Nothing;
    st.level = what;
    if ((what == Awake::Display) != displayBefore)
        holdDisplay(what == Awake::Display);
    if ((what != Awake::Nothing) != systemBefore)
        holdSystem(what != Awake::Nothing);
}

Awake keepAwake() { return awake().level; }

void setAlwaysOnTop(QWindow *window, bool on)
{
    if (!window)
        return;
    const bool visible = window->isVisible();
    window->setFlag(Qt::WindowStaysOnTopHint, on);
    // Changing flags of a mapped X11 window unmaps it; put it back where it was.
    if (visible)
        window->show();
}

} // namespace Platform
