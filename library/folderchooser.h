#pragma once
#include <QString>

#include <functional>

class QWidget;

// The system folder chooser (folders only). Returns an empty string when cancelled.
// Replaceable so that tests drive the pages' folder choices without a modal dialog.
using FolderChooser = std::function<QString(QWidget *parent, const QString &title, const QString &start)>;

QString chooseFolder(QWidget *parent, const QString &title, const QString &start);
void setFolderChooser(FolderChooser chooser); // an empty function restores the system chooser
