#pragma once
#include <QFrame>
#include <QPixmap>
#include <QString>

#include "core/errors.h"

class QLabel;
class QPushButton;

// What the error view shows for one code: filled message, buttons, help.
struct ErrorRow
{
    QString message;
    int mask = 0;         // buttons: 2 Support, 4 Retry, 8 Redownload, 16 Go to Exam, 32 second Retry; 1 keeps the bar
    QString helpText;     // empty: no help button
    QString helpAnchor;   // under the support site's "player/help/"
    bool yellow = false;  // a notice rather than a failure
};

// The dark veil with a small centred box: icon, one message and a row of buttons, chosen
// from the code of the error.
class MError : public QFrame
{
    Q_OBJECT
public:
    // Button bits of a catalogue row.
    enum Button {
        KeepBar = Error::KeepBar,
        Support = Error::Support,
        Retry = Error::Retry,
        Redownload = Error::Redownload,
        GoToExam = Error::GoToExam,
        RetryCourse = Error::RetryCourse,
    };

    explicit MError(QWidget *parent = nullptr);

    // Code 0 hides the view; every other code fills and shows it.
    void showError(int code, int detail = 0, const QString &text = QString());

    // The catalogue: message (translated and filled), buttons and help for a code.
    static ErrorRow row(int code, int detail, const QString &text);

    QPushButton *supportButton() const { return m_support; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *redownloadButton() const { return m_redownload; }
    QPushButton *examButton() const { return m_exam; }
    QPushButton *retryCourseButton() const { return m_retryCourse; }
    QPushButton *helpButton() const { return m_help; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *buttonBar() const { return m_foot; }
    bool yellowIcon() const { return m_yellowShown; }
    QString helpAnchor() const { return m_anchor; }
    // The address the help button opens.
    QString helpUrl() const;

private:
    QPixmap m_red;
    QPixmap m_yellow;
    QLabel *m_icon;
    QLabel *m_message;
    QWidget *m_foot;
    QPushButton *m_redownload;
    QPushButton *m_retry;
    QPushButton *m_retryCourse;
    QPushButton *m_exam;
    QPushButton *m_support;
    QPushButton *m_help;
    QString m_anchor;
    bool m_yellowShown = false;
};
