#pragma once
#include "chrome/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Add Course": the course key (or a link holding it) and the folder for its files.
// Stays open with a message while the key or the folder is refused.
class WAddCourse : public WDialog
{
    Q_OBJECT
public:
    explicit WAddCourse(QWidget *parent = nullptr);

    QLineEdit *keyEdit() const { return m_key; }
    QLineEdit *folderEdit() const { return m_folder; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *addButton() const { return m_add; }
    QLabel *errorLabel() const { return m_error; }

    // Adds the course from the fields; true when it was added (the dialog then closes).
    bool tryAdd();

    // Where a new course's files go unless the user picks another folder.
    static QString defaultFolder();

signals:
    void courseAdded();

private:
    void choose();

    QLineEdit *m_key;
    QLineEdit *m_folder;
    QPushButton *m_choose;
    QPushButton *m_add;
    QLabel *m_error;
};
