#pragma once
#include <QFrame>

class QLabel;
class WLoad;

// A flat button that can wait: while busy its spinner turns and clicks are ignored.
class BLoad : public QFrame
{
    Q_OBJECT
public:
    explicit BLoad(const QString &text, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    // Busy shows the spinner, not busy hides it.
    void setBusy(bool busy);

    WLoad *spinner() const { return m_spinner; }
    QLabel *label() const { return m_label; }

signals:
    // A mouse button was released over the button while it was not busy.
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool m_busy = false;
    WLoad *m_spinner;
    QLabel *m_label;
};
