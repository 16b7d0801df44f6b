// Exams of the open course: the exam page in the main area, the refusals while an attempt
// runs, the server's permission and the results that go to the outbox and the passed list.
#include <QSqlDatabase>

#include "chrome/wmain.h"
#include "core/course.h"
#include "core/errors.h"
#include "core/passedexams.h"
#include "library/scourse.h"
#include "library/wcontent.h"
#include "library/wside.h"
#include "core/examrun.h"
#include "views/mexam.h"
#include "chrome/dialogs.h"
#include "core/requests.h"
#include "window/win.h"

void Win::connectExamView()
{
    m_main->examView()->setHost(this);
}

void Win::openExam(const std::shared_ptr<ExamItem> &exam)
{
    m_gate = exam;
    if (exam->unusable) {
        m_main->showError(Error::ExamUnusable);
        return;
    }
    // The main area learns the data folder only once the course picture has arrived; an exam
    // opened before that must still find its question pictures.
    m_main->examView()->setDataFolder(courseDataFolder(m_courseFolder.absolutePath()));
    m_main->showExam(exam);
}

void Win::quitRequested()
{
    // The system does not wait for the student: refusing would only have the attempt killed
    // with the program and lost. Ended here, it is scored and its record queued before the
    // close steps send what waits.
    if (m_gate && m_gate->running && m_main->examView()->exam() == m_gate && m_main->examView()->run())
        m_main->examView()->run()->end();
    close();
}

bool Win::examActive()
{
    if (!m_gate || !m_gate->running)
        return false;
    // A notice shown over the page (a late update answer, say) must not leave the attempt out
    // of reach while everything else is refused.
    MExam *page = m_main->examView();
    if (page->isHidden() && page->exam() == m_gate) {
        m_main->hideViews();
        page->show();
    }
    auto *message = new WMessage(this);
    message->setMessage(tr("Exam Active."), tr("Close"));
    return true;
}

void Win::requestExamCheck(const QByteArray &examId, std::function<void(int, int)> done)
{
    m_outbox->requestExamCheck(m_lid, examId, std::move(done));
}

void Win::recordExamResult(const std::shared_ptr<ExamItem> &exam, const QByteArray &record)
{
    if (!exam->passed) {
        m_outbox->queueUpload(m_lid, Frame::ExamResult, record);
        return;
    }
    // The record to send and the passed list are one transaction: after a kill between two
    // commits the server would get the pass while the gate stays closed, and the retake would
    // send a second first pass. The record goes out only once both are stored.
    QSqlDatabase db = QSqlDatabase::database();
    const bool transaction = db.transaction();
    // A record of the wrong shape is never stored or sent; the pass is still listed.
    const bool sendable = Outbox::isWellFormed(Frame::ExamResult, record);
    const qint64 row = sendable ? m_outbox->storePending(-1, m_lid, Frame::ExamResult, record) : -1;
    bool stored = (!sendable || row > 0) && appendPassedExam(m_lid, m_cid, exam->hexId());
    if (transaction) {
        if (stored)
            stored = db.commit();
        if (!stored)
            db.rollback();
    } else if (!stored) {
        m_outbox->dropPending(row);
    }
    // The database refused a write: nothing is kept and nothing goes out, so the server never
    // holds a pass the gate does not know. The attempt shows as passed for this session.
    if (!stored)
        return;
    if (sendable)
        m_outbox->queueUpload(m_lid, Frame::ExamResult, record, row);
    // The gates read the item's flag when an item is opened; the course page shows it now.
    if (m_side->course()) {
        if (auto *item = qobject_cast<WExam *>(m_side->course()->widgetFor(exam.get())))
            item->showPassed();
        // The lock marks of the items behind this exam go at once.
        m_side->course()->updateCompanion();
    }
}
