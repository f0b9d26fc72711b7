// How the main window's file dialogs are set up. Kept apart from the window so that the setup can
// be checked on a dialog that is never shown.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace korvane::shell {

// The folder dialog: nothing set but the kind of dialog.
void configure_folder_dialog(QFileDialog& dialog);

// The multi-file dialog with the one filter `label`. The label is what the user sees; its own
// pattern ("*.*" in "Tüm Dosyalar (*.*)") would hide names without a dot outside Windows, so the
// dialog is given a pattern that admits every file and shows the label alone.
void configure_files_dialog(QFileDialog& dialog, const QString& label);

// The filter text the dialog is given for `label`.
QString admit_all_filter(const QString& label);

// Dialog answers in the file system's own byte form.
std::vector<std::string> to_paths(const QStringList& chosen);

}  // namespace korvane::shell
