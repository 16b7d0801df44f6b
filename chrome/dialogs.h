#pragma once
#include <QDialog>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The program's one kind of dialog: a frameless box, a body, and a bar of flat buttons
// that starts with "Close". Non-blocking and self-deleting once closed.
class WDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WDialog(QWidget *parent = nullptr);

    QVBoxLayout *layout() const { return m_layout; }
    QWidget *body() const { return m_body; }
    QHBoxLayout *buttons() const { return m_buttons; }
    QPushButton *closeButton() const { return m_close; }

    // Appends a button whose click runs action, then closes and deletes the dialog.
    QPushButton *addAction(const QString &text, std::function<void()> action);

protected:
    void replaceBody(QWidget *body);

private:
    QVBoxLayout *m_layout;
    QWidget *m_body;
    QHBoxLayout *m_buttons;
    QPushButton *m_close;
};

// A dialog whose body is a word-wrapped text.
class WMessage : public WDialog
{
    Q_OBJECT
public:
    explicit WMessage(QWidget *parent = nullptr);

    // Fills in the text and the close button's text and opens the dialog without waiting.
    void setMessage(const QString &text, const QString &closeText);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};
