#include "core/courseopener.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "core/errors.h"
#include "core/requests.h"

CourseOpener::CourseOpener(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

void CourseOpener::open(const QByteArray &lid, const QByteArray &cid)
{
    const CourseRow row = readCourseRow(lid, cid);
    if (!row.found) {
        CourseOpening unknown;
        unknown.code = Error::CourseUnknown;
        unknown.row = row;
        emit opened(unknown);
        return;
    }
    QNetworkReply *reply = m_network->post(Frame::request(), Frame::refresh(row.lid, row.cid, row.sync));
    limitReplySize(reply, kMaxRefreshBytes);
    connect(reply, &QNetworkReply::finished, this, [this, row, reply] {
        RefreshReply taken;
        taken.tooLarge = replyTooLarge(reply);
        taken.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        taken.error = int(reply->error());
        if (!taken.tooLarge && taken.status < 300 && taken.error == QNetworkReply::NoError)
            taken.body = reply->readAll();
        // Whoever hears the opening builds pages and may turn the event loop, where the manager
        // deletes this finished reply while Qt is still inside its signal (an aborted oversized
        // answer emits it from abort()): the answer is taken out and handled once the signal
        // has returned.
        QTimer::singleShot(0, this, [this, row, taken] { emit opened(answer(row, taken)); });
    });
}

CourseOpening CourseOpener::answer(const CourseRow &row, const RefreshReply &reply)
{
    CourseOpening opening;
    opening.row = row;
    // An oversized answer was cut off unread; like every refused answer it stores nothing.
    if (reply.tooLarge) {
        opening.code = Error::CourseTooLarge;
        return opening;
    }
    if (reply.status >= 300) {
        opening.code = reply.status;
        return opening;
    }
    const bool offline = reply.error != QNetworkReply::NoError; // opens from what is stored
    opening.docs = offline ? storedDocuments(row) : applyRefreshAnswer(row, reply.body);
    if (opening.docs.tooLarge) {
        opening.code = Error::CourseTooLarge;
        return opening;
    }
    opening.offlineError = offline ? reply.error : 0;
    return opening;
}
