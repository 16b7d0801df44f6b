/*
 * Passes a folder request to the installed replacement, or to Qt's own dialog when there is none.
 */
#include "library/folderchooser.h"

#include <QFileDialog>

namespace {
FolderChooser &replacement()
{
    // Built empty on first use, so static initialisation order cannot matter.
    static FolderChooser chooser;
    return chooser;
}
} // namespace

QString chooseFolder(QWidget *parent, const QString &title, const QString &start)
{
    if (replacement())
        return replacement()(parent, title, start);
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

void setFolderChooser(FolderChooser chooser)
{
    replacement() = std::move(chooser);
}
