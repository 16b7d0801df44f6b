#pragma once
// What the server saw: the request log, the decoded outbox records and the failed exam
// attempts the exam policy counts from. Bounded, so a long demo cannot grow it without end.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <deque>
#include <mutex>

class Journal
{
public:
    // Oldest entries are dropped beyond this many (a long demo session stays small).
    static constexpr size_t kMaxEntries = 20000;

    void logRequest(QJsonObject entry);
    void addUpload(QJsonObject record);
    QJsonArray requests() const;
    QJsonArray uploads() const;

    // Exam attempts: the time (ms since 1970) of the last failed result per course lid + exam id.
    void noteFailedAttempt(const QString &key, qint64 whenMs);
    qint64 lastFailedAttempt(const QString &key) const;

    void clear();

private:
    mutable std::mutex mutex_;  // guards everything below
    std::deque<QJsonObject> requests_;
    std::deque<QJsonObject> uploads_;
    QHash<QString, qint64> failed_;
    qint64 sequence_ = 0;
};
