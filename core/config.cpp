/*
 * Holds the user settings in memory and mirrors them to the configs table. Both load() and set()
 * pass through apply(), which converts the text and keeps numbers in range, so a stored row and a
 * fresh change obey the same limits. Numeric fields are atomics that can be read without the lock,
 * while the text fields are touched under m_textLock.
 */
#include "core/config.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

Config *Config::instance()
{
    // The static's initialiser runs once, and callers arriving meanwhile wait for it, so nobody
    // gets a record that is still loading.
    static Config *config = [] {
        auto *c = new Config; // lives until the process ends
        c->load();
        return c;
    }();
    return config;
}

void Config::reset()
{
    ppause = false;
    pcont = false;
    pcache = 2;
    dlfrom = -1;
    dltill = 0;
    vlow = false;
    vhwd = false;
    vgpu = false;
    vquality = 1;
    arate = 0;
    amono = 0;
    dlnext = false;
    dlcount = 3;
    dlfree = 2;
    // The lock ends with this function; load() goes on to apply(), which takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_textLock);
    m_vapi = QStringLiteral("Auto");
    m_adevice = defaultDevice();
    m_asample = QStringLiteral("Auto");
}

// Returns false only for an unknown key. Limits apply after conversion, so unreadable text for
// pcache becomes 0 and then 1, not the default 2, and a dlcount of 50 becomes 10.
bool Config::apply(const QString &key, const QString &value)
{
    // A value that does not convert reads as 0 (false for switches).
    const int n = value.toInt();
    if (key == QLatin1String("ppause")) ppause = n != 0;
    else if (key == QLatin1String("pcont")) pcont = n != 0;
    else if (key == QLatin1String("pcache")) pcache = std::clamp(n, 1, 100);
    else if (key == QLatin1String("dlfrom")) dlfrom = n;
    else if (key == QLatin1String("dltill")) dltill = n;
    else if (key == QLatin1String("vlow")) vlow = n != 0;
    else if (key == QLatin1String("vhwd")) vhwd = n != 0;
    else if (key == QLatin1String("vgpu")) vgpu = n != 0;
    else if (key == QLatin1String("vquality")) vquality = std::clamp(n, 1, 3);
    else if (key == QLatin1String("arate")) arate = n;
    else if (key == QLatin1String("amono")) amono = n;
    else if (key == QLatin1String("dlnext")) dlnext = n != 0;
    else if (key == QLatin1String("dlcount")) dlcount = std::clamp(n, 1, 10);
    else if (key == QLatin1String("dlfree")) dlfree = std::clamp(n, 0, 100);
    else {
        std::lock_guard<std::mutex> lock(m_textLock);
        if (key == QLatin1String("vapi")) m_vapi = value;
        else if (key == QLatin1String("adevice")) m_adevice = value;
        else if (key == QLatin1String("asample")) m_asample = value;
        else return false;
    }
    return true;
}

void Config::load()
{
    reset();
    QSqlQuery q;
    // If the table cannot be read, the defaults from reset() stay in force.
    if (!q.exec(QStringLiteral("SELECT * FROM configs")))
        return;
    while (q.next())
        apply(q.value(QStringLiteral("key")).toString(), q.value(QStringLiteral("val")).toString());
}

void Config::set(const QString &key, const QString &value)
{
    if (!apply(key, value))
        return;
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(key);
    // The row keeps the text as given, not the limited number; apply() limits it again at the next
    // load.
    q.addBindValue(value);
    q.exec();
}

QString Config::vapi() const
{
    // The copy is made while the lock is held, so a change from another thread cannot overlap it.
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_vapi;
}

QString Config::adevice() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_adevice;
}

QString Config::asample() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_asample;
}
