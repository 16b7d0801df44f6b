#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The exams a user has passed in one course: lowercase hexadecimal exam ids, kept as a JSON
// array in the configs table so they survive restarts (the configuration loader skips keys
// it does not know). Runs on the user-interface thread, on Qt's default connection.

// configs key of a course's list: "exams." + hex lid + "." + hex cid.
QString passedExamsKey(const QByteArray &lid, const QByteArray &cid);

// The stored ids; a missing or unreadable list reads as empty, non-string entries are skipped.
QStringList readPassedExams(const QByteArray &lid, const QByteArray &cid);

// Adds one id (stored lowercase) unless it is already listed. Returns false when the list
// could not be written.
bool appendPassedExam(const QByteArray &lid, const QByteArray &cid, const QString &examId);

// Forgets a course's list, for when the course itself is removed.
bool dropPassedExams(const QByteArray &lid, const QByteArray &cid);
