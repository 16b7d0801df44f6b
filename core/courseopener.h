#pragma once
#include <QByteArray>
#include <QObject>

#include "core/refresh.h"

class QNetworkAccessManager;

// What opening a course came to. code 0: the course opens with docs; otherwise nothing is
// shown and code is the error to show (Error::CourseUnknown, Error::CourseTooLarge, or the
// HTTP status of a refusal).
struct CourseOpening
{
    int code = 0;
    // A network error number when the server could not be asked: the course still opens,
    // from the stored documents, and the window says so (Error::Offline).
    int offlineError = 0;
    CourseRow row; // the library's row the opening started from
    CourseDocuments docs;
};

// Opening a course of the library: the row is read, the application server is asked for
// newer documents (the refresh request), and what it answers is checked against the limits,
// stored, and reported in one opened signal. Every open() is answered exactly once; several
// may be under way, each with the row it started from.
class CourseOpener : public QObject
{
    Q_OBJECT
public:
    explicit CourseOpener(QNetworkAccessManager *network, QObject *parent = nullptr);

    // A course missing from the library is answered at once, before open() returns.
    void open(const QByteArray &lid, const QByteArray &cid);

    // What a finished refresh reply comes to for the row (stores new documents).
    static CourseOpening answer(const CourseRow &row, const RefreshReply &reply);

signals:
    void opened(const CourseOpening &opening);

private:
    QNetworkAccessManager *m_network;
};
