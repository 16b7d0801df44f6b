/*
 * Asks for a course key and a folder and hands both to addCourse(), whose result alone decides
 * what happens next. The constructor builds the form and routes the Add button and Return in the
 * key field to tryAdd(). Success emits courseAdded(), closes the dialog and schedules its
 * deletion; a refusal leaves the fields as typed and shows a message under them. Folders are shown
 * with native separators and turned back to forward slashes before they reach the library.
 */
#include "library/waddcourse.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "core/courselibrary.h"
#include "library/folderchooser.h"
#include "library/scourses.h"

namespace {
// Wide enough for a course link on one line.
constexpr int kDialogWidth = 460;
} // namespace

WAddCourse::WAddCourse(QWidget *parent)
    : WDialog(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(kDialogWidth);

    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);

    auto *title = new QLabel(tr("Add Course"), body);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);

    layout->addWidget(new QLabel(tr("Course Key"), body));
    m_key = new QLineEdit(body);
    // Ids and links read left to right whatever the page's direction.
    m_key->setLayoutDirection(Qt::LeftToRight);
    m_key->setPlaceholderText(tr("Key Placeholder"));
    m_key->setMinimumHeight(28);
    layout->addWidget(m_key);

    layout->addWidget(new QLabel(tr("Storage Folder"), body));
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_folder = new QLineEdit(defaultFolder(), body);
    m_folder->setLayoutDirection(Qt::LeftToRight);
    m_folder->setMinimumHeight(28);
    row->addWidget(m_folder, 1);
    m_choose = new QPushButton(tr("Choose"), body);
    m_choose->setCursor(Qt::PointingHandCursor);
    m_choose->setStyleSheet(QStringLiteral("QPushButton {background: #409; padding: 4px 12px 6px;}"));
    row->addWidget(m_choose);
    layout->addLayout(row);

    m_error = new QLabel(body);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText); // it may quote a course name from the server
    m_error->setStyleSheet(QStringLiteral("color: #F99; font-size: 13px;"));
    m_error->hide();
    layout->addWidget(m_error);

    replaceBody(body);

    closeButton()->setText(tr("Cancel"));
    // Sharing the close button's parent puts Add in the same button area, outside the body.
    m_add = new QPushButton(tr("Add"), closeButton()->parentWidget());
    buttons()->addWidget(m_add);

    connect(m_choose, &QPushButton::clicked, this, &WAddCourse::choose);
    connect(m_add, &QPushButton::clicked, this, &WAddCourse::tryAdd);
    connect(m_key, &QLineEdit::returnPressed, this, &WAddCourse::tryAdd);
}

QString WAddCourse::defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    // One folder per course: a folder shared with another course would mix their files.
    return QDir::toNativeSeparators(proposedCourseFolder(QDir(base).filePath(QStringLiteral("Veltorin"))));
}

void WAddCourse::choose()
{
    // The chooser is given the folder now in the field. An empty answer means nothing was picked,
    // and the typed text stays.
    const QString chosen = chooseFolder(this, tr("Choose Storage Location"), m_folder->text());
    if (!chosen.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(chosen));
}

bool WAddCourse::tryAdd()
{
    const AddCourseResult result = addCourse(m_key->text(), QDir::fromNativeSeparators(m_folder->text().trimmed()));
    QString error;
    switch (result) {
    case AddCourseOk:
        emit courseAdded();
        close();
        // Deletion is put off to the event loop because this usually runs inside a signal from one
        // of the dialog's own children. After true, callers must not hold on to the dialog.
        deleteLater();
        return true;
    case AddCourseBadKey:
        error = tr("Key Invalid.");
        m_key->setFocus();
        break;
    case AddCourseBadFolder:
        error = tr("Folder Invalid.");
        break;
    case AddCourseExists:
        error = tr("Course Exists.");
        break;
    case AddCourseFailed:
        error = tr("Add Failed.");
        break;
    case AddCourseFolderInUse: {
        // The path is cleaned exactly as for addCourse() above, so the lookup is for the folder
        // that was just refused.
        const FolderUser user = courseUsingFolder(QDir::fromNativeSeparators(m_folder->text().trimmed()));
        error = tr("Folder Used By %1.").arg(courseTitle(user.name));
        break;
    }
    }
    m_error->setText(error);
    m_error->show();
    // The message takes up room only once shown, so the dialog has to be sized again.
    adjustSize();
    return false;
}
