#pragma once
// A null sink of the test's own on the session's PulseAudio server, for tests that count what
// reaches the speakers: the session's shared sink also carries the sound of the tests running
// beside them. The lesson's output device is set to it (setting adevice); its monitor is
// recorded. Like the session's sink it is kept awake by a silent stream (an idle null sink
// stalls the first second of every stream). Unloaded again when the object goes.

#include <QProcess>
#include <QString>

namespace vltest {

class PrivateSink
{
public:
    PrivateSink() = default;
    PrivateSink(const PrivateSink &) = delete;
    PrivateSink &operator=(const PrivateSink &) = delete;
    ~PrivateSink()
    {
        if (m_silence.state() != QProcess::NotRunning) {
            m_silence.kill();
            m_silence.waitForFinished();
        }
        if (!m_module.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
    }

    // Loads the sink (48 kHz, as the session's); false when pactl fails.
    bool open(const QString &name)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                              QStringLiteral("sink_name=") + name, QStringLiteral("rate=48000")});
        if (!pactl.waitForFinished() || pactl.exitCode() != 0)
            return false;
        m_module = QString::fromLatin1(pactl.readAllStandardOutput().trimmed());
        m_name = name;
        if (m_module.isEmpty())
            return false;
        m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_silence.start(QStringLiteral("pacat"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                                  QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"),
                                                  QStringLiteral("-d"), name});
        return m_silence.waitForStarted();
    }
    QString name() const { return m_name; }
    QString monitor() const { return m_name + QStringLiteral(".monitor"); }

private:
    QProcess m_silence;
    QString m_module;
    QString m_name;
};

} // namespace vltest
