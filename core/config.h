#pragma once
#include <QString>

#include <atomic>
#include <mutex>

// The one record of user settings. Created and loaded on the user-interface thread;
// playback threads read the numeric fields, so those are atomics, and the few text
// fields sit behind a lock. Every change goes through set(), which also stores it.
class Config
{
public:
    // The process-wide record, created and loaded from the configs table on first use.
    static Config *instance();

    // Fills the record from the configs table (defaults first, unknown keys ignored).
    void load();
    // Applies one setting and stores it as text; an unknown key is ignored.
    void set(const QString &key, const QString &value);
    void set(const QString &key, int value) { set(key, QString::number(value)); }

    std::atomic<bool> ppause{false};   // pause while the window is inactive
    std::atomic<bool> pcont{false};    // start lessons at their saved position
    std::atomic<int> pcache{2};        // MiB awaited when playback has to wait for data (1..100)
    std::atomic<int> dlfrom{-1};       // night download window start hour, -1 = off
    std::atomic<int> dltill{0};        // night download window end hour
    std::atomic<bool> vlow{false};     // prefer the low-complexity lesson file
    std::atomic<bool> vhwd{false};     // hardware decoding (only rebuilds the surface)
    std::atomic<bool> vgpu{false};     // OpenGL surface instead of the painter
    std::atomic<int> vquality{1};      // 1 High, 2 Medium, 3 Low scaling
    std::atomic<int> arate{0};         // forced output sample rate, 0 = automatic
    std::atomic<int> amono{0};         // nonzero: one output channel
    std::atomic<bool> dlnext{false};   // the night window also fetches the next lessons of the courses taken
    std::atomic<int> dlcount{3};       // how many next lessons per course (1..10)
    std::atomic<int> dlfree{2};        // GB a night transfer chosen by the program leaves free (0..100)

    bool painter() const { return !vgpu.load(); }
    QString vapi() const;
    QString adevice() const;
    QString asample() const;

    static QString defaultDevice() { return QStringLiteral("Default Output Device"); }

private:
    Config() = default;
    void reset();
    bool apply(const QString &key, const QString &value);

    mutable std::mutex m_textLock; // guards the three text fields below
    QString m_vapi = QStringLiteral("Auto");
    QString m_adevice = defaultDevice();
    QString m_asample = QStringLiteral("Auto");
};
