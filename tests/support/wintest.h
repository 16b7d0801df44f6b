#pragma once
// What the tests of the whole window share: opening a course and waiting for it, finding a
// row of the course page, and reading back what the program stored.
#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QVariant>

#include "library/scourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "window/win.h"

namespace vltest {

// What a wait for an opening waits for: the opening has finished however it ended (the side
// bar takes clicks again), and also the course is open, or its page is up.
enum class Opened { Finished, CourseOpen, PageUp };

inline bool openAndWait(Win &win, const QByteArray &lid, const QByteArray &cid, int timeoutMs,
                        Opened until = Opened::Finished)
{
    win.openCourse(lid, cid);
    return QTest::qWaitFor(
        [&] {
            if (!win.side()->isEnabled())
                return false;
            switch (until) {
            case Opened::CourseOpen:
                return win.courseOpen();
            case Opened::PageUp:
                return win.side()->course() != nullptr;
            case Opened::Finished:
                break;
            }
            return true;
        },
        timeoutMs);
}

// The row of the open course page that shows the item with this id, or null.
inline WContent *itemWidget(Win &win, const QString &hex)
{
    if (!win.side()->course())
        return nullptr;
    for (WContent *w : win.side()->course()->contentWidget()->findChildren<WContent *>()) {
        if (w->item()->hexId() == hex)
            return w;
    }
    return nullptr;
}

// The bodies of the records waiting to be sent, oldest first.
inline QList<QByteArray> uploadBodies()
{
    QList<QByteArray> rows;
    QSqlQuery q(QStringLiteral("SELECT body FROM uploads ORDER BY id"));
    while (q.next())
        rows << q.value(0).toByteArray();
    return rows;
}

// One column of a course's row (the column name is the test's own, never outside input).
inline QVariant courseColumn(const QByteArray &lid, const QByteArray &cid, const QString &column)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT %1 FROM courses WHERE lid = ? AND cid = ?").arg(column));
    q.addBindValue(lid);
    q.addBindValue(cid);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

} // namespace vltest
