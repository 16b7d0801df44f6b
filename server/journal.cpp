/*
 * Remembers requests, uploads and failed exam attempts behind one mutex, since worker threads add
 * entries while others read them. Readers get arrays built under the lock, so later changes do not
 * reach them.
 */
#include "server/journal.h"

void Journal::logRequest(QJsonObject entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbered under the same lock as the append, so seq rises in log order from 1; clear does not
    // restart it.
    entry.insert(QStringLiteral("seq"), ++sequence_);
    requests_.push_back(std::move(entry));
    if (requests_.size() > kMaxEntries)
        requests_.pop_front();
}

void Journal::addUpload(QJsonObject record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push_back(std::move(record));
    if (uploads_.size() > kMaxEntries)
        uploads_.pop_front();
}

QJsonArray Journal::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QJsonArray out;
    for (const QJsonObject &o : requests_)
        out.append(o);
    return out;
}

QJsonArray Journal::uploads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QJsonArray out;
    for (const QJsonObject &o : uploads_)
        out.append(o);
    return out;
}

void Journal::noteFailedAttempt(const QString &key, qint64 whenMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A later failure replaces the earlier time stored for the same key.
    failed_.insert(key, whenMs);
}

qint64 Journal::lastFailedAttempt(const QString &key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_.value(key, -1);
}

void Journal::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    uploads_.clear();
    failed_.clear();
}
