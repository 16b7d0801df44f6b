// Linux side: the freedesktop screen-saver inhibitor plus logind's sleep inhibitor for
// keep-awake, and the window manager's stay-on-top state for always-on-top.
#include "platform/platform.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QWindow>

namespace Platform {
namespace {

struct AwakeState
{
    bool on = false;
    quint32 screenCookie = 0;         // from org.freedesktop.ScreenSaver.Inhibit
    QDBusUnixFileDescriptor sleepLock; // logind releases the inhibitor when this closes
    int generation = 0;                // drops answers that arrive after a later change
};

AwakeState &awake()
{
    static AwakeState state;
    return state;
}

const QString kReason = QStringLiteral("Playing a lesson");

void inhibit()
{
    AwakeState &st = awake();
    const int generation = st.generation;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), session);
        if (saver.isValid()) {
            auto *watch = new QDBusPendingCallWatcher(saver.asyncCall(QStringLiteral("Inhibit"), QStringLiteral("Veltorin"), kReason));
            QObject::connect(watch, &QDBusPendingCallWatcher::finished, [generation](QDBusPendingCallWatcher *w) {
                QDBusPendingReply<quint32> reply = *w;
                AwakeState &st = awake();
                if (!reply.isError()) {
                    if (st.on && st.generation == generation)
                        st.screenCookie = reply.value();
                    else // turned off meanwhile: give it straight back
                        QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("org.freedesktop.ScreenSaver"))
                            .asyncCall(QStringLiteral("UnInhibit"), reply.value());
                }
                w->deleteLater();
            });
        }
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), system);
        if (logind.isValid()) {
            auto *watch = new QDBusPendingCallWatcher(logind.asyncCall(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"),
                                                                       QStringLiteral("Veltorin"), kReason, QStringLiteral("block")));
            QObject::connect(watch, &QDBusPendingCallWatcher::finished, [generation](QDBusPendingCallWatcher *w) {
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                AwakeState &st = awake();
                if (!reply.isError() && st.on && st.generation == generation)
                    st.sleepLock = reply.value(); // a stale one closes as the reply goes away
                w->deleteLater();
            });
        }
    }
}

void release()
{
    AwakeState &st = awake();
    if (st.screenCookie) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"));
        if (saver.isValid())
            saver.asyncCall(QStringLiteral("UnInhibit"), st.screenCookie);
        st.screenCookie = 0;
    }
    st.sleepLock = QDBusUnixFileDescriptor();
}

} // namespace

void setKeepAwake(bool on)
{
    AwakeState &st = awake();
    if (st.on == on)
        return;
    st.on = on;
    ++st.generation;
    if (on)
        inhibit();
    else
        release();
}

bool keepAwake() { return awake().on; }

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
