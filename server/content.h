#pragma once
// The content folder: one sub-folder per course (course.json, files/, img/), loaded into an
// immutable snapshot that request threads share; a reload swaps the snapshot.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct ExamPolicy {
    QByteArray id;
    int mark = 0;         // pass mark in percent, from the content document
    int questions = 0;    // number of questions, from the content document
    qint64 wait = 0;      // seconds always answered in "x-wait"
    qint64 retake = 0;    // seconds "x-wait" counts down from the last failed result reported
};

struct LessonEntry {
    bool listed = false;      // shown in the content (stat not 0)
    qint64 size[2] = {0, 0};  // sizes the document announces (normal, low complexity)
};

struct Course {
    QString folder;       // absolute path of the course folder
    QByteArray lid, cid;  // frames::kIdLength bytes each
    QString lidHex, cidHex;
    QString access;       // 32 lowercase hex digits: the lesson URL's access segment
    qint64 stamp = 0;
    int refreshStatus = 0;  // 0, or the HTTP status every refresh of this course gets
    QJsonObject info;
    QJsonArray data;
    QByteArray refreshAnswer;  // compact {"crs": {...}, "sec": ...}, made once at load
    QHash<QString, ExamPolicy> exams;     // by exam id, lowercase hex
    QHash<QString, LessonEntry> lessons;  // by media id, lowercase hex

    QString name() const { return info.value(QStringLiteral("name")).toString(); }
};

class ContentStore
{
public:
    using Snapshot = std::vector<std::shared_ptr<const Course>>;

    // Reads every course of the folder; on failure the previous content stays and the
    // problem is described in *error.
    bool load(const QString &folder, QString *error);
    bool reload(QString *error) { return load(folder(), error); }
    QString folder() const;

    std::shared_ptr<const Snapshot> snapshot() const;
    std::shared_ptr<const Course> find(const QByteArray &lid, const QByteArray &cid) const;
    std::vector<std::shared_ptr<const Course>> withLid(const QByteArray &lid) const;
    // Absolute path of a course picture, empty when no course has it.
    QString imagePath(const QString &name) const;

    static bool isHex(const QString &text, int digits);
    static bool isSafeFileName(const QString &name);
    // A picture name: any file name directly inside img/ (no separator, not "." or "..").
    static bool isSafePictureName(const QString &name);

private:
    mutable std::mutex mutex_;  // guards folder_ and courses_ (the pointer, not the snapshot)
    QString folder_;
    std::shared_ptr<const Snapshot> courses_ = std::make_shared<Snapshot>();
};
