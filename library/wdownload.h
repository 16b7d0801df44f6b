#pragma once
#include <QWidget>

#include "core/downloadqueue.h"

class BButton;
class QHBoxLayout;
class QLabel;
class WLoad;

// One row of the downloads page: delete button, lesson name, progress, and while it runs a
// small spinner, after a failure an error icon whose tool tip says what went wrong. A full
// disk is also said in words under the row: it is the one failure the student can mend.
class WDownload : public QWidget
{
    Q_OBJECT
public:
    WDownload(const DownloadEntry &entry, QWidget *parent);

    qint64 id() const { return m_entry.id; }
    const DownloadEntry &entry() const { return m_entry; }
    int state() const { return m_entry.state; }

    // A transfer of this row starts: spinner on, error icon away.
    void setBusy();
    void setProgress(int percent);
    // The transfer ended with this state (-1 only stops the spinner).
    void setState(int state, int detail);
    // The student paused the queue while this row was downloading: a pause mark takes the
    // spinner's place (the percentage stays where it was) until the row downloads again.
    void setPaused(bool paused);
    bool pausedShown() const;
    // "Reset Errors": back to waiting, the icon hidden.
    void clearError();

    BButton *deleteButton() const { return m_delete; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *progressLabel() const { return m_progress; }
    WLoad *spinner() const { return m_spinner; }
    QLabel *errorIcon() const { return m_error; }
    QLabel *reasonLabel() const { return m_reason; }
    // Says that the program chose the lesson (null for the student's own entries).
    QLabel *chosenMark() const { return m_chosen; }
    // The tool tip the error icon takes for a state (empty: the icon says it alone).
    static QString errorText(int state, int detail);
    // The words said in the row for a state (empty: none).
    static QString reasonText(int state, int detail);

private:
    DownloadEntry m_entry;
    QHBoxLayout *m_line;
    BButton *m_delete;
    QLabel *m_name;
    QLabel *m_progress;
    WLoad *m_spinner = nullptr; // made when the row first downloads
    QLabel *m_error = nullptr;  // made when the row first fails
    QLabel *m_pausedMark = nullptr; // made when the row is first paused
    QLabel *m_reason = nullptr; // made when the row first meets a full disk
    QLabel *m_chosen = nullptr;
};
