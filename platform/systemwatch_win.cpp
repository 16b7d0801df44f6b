// Windows side: the power broadcast after a resume, and the thread execution state that keeps
// the system (not the display) awake while a night transfer runs. The connection's cost is not
// asked: nothing here reports a metered connection.
#include "platform/systemwatch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include "platform/platform.h"

struct SystemWatch::Native : QAbstractNativeEventFilter
{
    SystemWatch *watch = nullptr;
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_POWERBROADCAST
            && (msg->wParam == PBT_APMRESUMEAUTOMATIC || msg->wParam == PBT_APMRESUMESUSPEND))
            QMetaObject::invokeMethod(watch, "prepareForSleep", Qt::QueuedConnection, Q_ARG(bool, false));
        return false;
    }
};

SystemWatch::~SystemWatch()
{
    if (m_native && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_native);
    delete m_native;
}

void SystemWatch::startPlatform()
{
    m_native = new Native;
    m_native->watch = this;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(m_native);
}

void SystemWatch::networkPropertiesChanged(const QString &, const QVariantMap &, const QStringList &) {}

void SystemWatch::applyHold(bool on)
{
    // The execution state is one per thread: a playing lesson's keep-awake stays in it.
    EXECUTION_STATE state = ES_CONTINUOUS;
    const Platform::Awake playing = Platform::keepAwake();
    if (on || playing != Platform::Awake::Nothing)
        state |= ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED;
    if (playing == Platform::Awake::Display)
        state |= ES_DISPLAY_REQUIRED;
    SetThreadExecutionState(state);
}
