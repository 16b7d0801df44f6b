#pragma once
#include <QHash>
#include <QIcon>
#include <QWidget>

#include <memory>

#include "core/downloadqueue.h"

class BButton;
class QLabel;
class QPushButton;
class SystemWatch;
class QVBoxLayout;
class WDownload;

// The downloads page of the sidebar: the night download queue it owns (its own, or one it
// was given), shown as one row per queued lesson under a header with the queue's buttons,
// with notices when night downloads are off and when nothing is queued.
class SDownloads : public QWidget
{
    Q_OBJECT
public:
    // clock and retryWait are the queue's time seams (null: the real clock).
    explicit SDownloads(QWidget *parent = nullptr, std::unique_ptr<SchedulerClock> clock = nullptr,
                        std::chrono::milliseconds retryWait = SDownloader::kRetryWait);
    // Shows a queue built elsewhere, and takes it over.
    SDownloads(DownloadQueue *queue, QWidget *parent);
    ~SDownloads() override;

    DownloadQueue *queue() const { return m_queue; }
    // The queue's operations, under the names the window and the settings page use.
    void setWindow(int from, int till) { m_queue->setWindow(from, till); }
    bool addEntry(const QByteArray &lid, const QByteArray &cid, const QByteArray &mid, bool low, qint64 size,
                  const QString &name)
    {
        return m_queue->addEntry(lid, cid, mid, low, size, name);
    }
    void setSuspended(bool suspended, const QString &lessonPath) { m_queue->setSuspended(suspended, lessonPath); }

    BButton *backButton() const { return m_back; }
    BButton *resetButton() const { return m_reset; }
    BButton *pauseButton() const { return m_pause; }
    BButton *helpButton() const { return m_help; }
    QLabel *offNotice() const { return m_offNotice; }
    QLabel *emptyNotice() const { return m_emptyNotice; }
    // Why nothing downloads on a metered connection, with the student's way past it.
    QWidget *meteredNotice() const { return m_metered; }
    QPushButton *allowOnceButton() const { return m_allowOnce; }
    // What the last night did, until the student dismisses it.
    QWidget *reportPanel() const { return m_report; }
    QLabel *reportLabel() const { return m_reportText; }
    QPushButton *dismissButton() const { return m_dismiss; }
    SystemWatch *systemWatch() const { return m_watch; }
    QList<WDownload *> rows() const;
    WDownload *row(qint64 id) const { return m_rows.value(id); }
    // Which of the four pause pictures the button shows: "play", "pause", "play_on", "pause_on".
    QString pauseIconName() const { return m_pauseIconName; }

private:
    void addRow(const DownloadEntry &entry);
    void removeRow(qint64 id);
    void updateSchedule();
    void updateReport();

    DownloadQueue *m_queue;
    BButton *m_back;
    BButton *m_reset;
    BButton *m_pause;
    BButton *m_help;
    QLabel *m_offNotice;
    QLabel *m_emptyNotice;
    QWidget *m_metered;
    QPushButton *m_allowOnce;
    QWidget *m_report;
    QLabel *m_reportText;
    QPushButton *m_dismiss;
    QVBoxLayout *m_list;
    QHash<qint64, WDownload *> m_rows;
    SystemWatch *m_watch = nullptr;
    qint64 m_runningId = -1; // the row whose transfer runs, from its start to its end
    QIcon m_play, m_pauseIcon, m_playOn, m_pauseOn;
    QString m_pauseIconName;
};
