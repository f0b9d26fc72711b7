#include "shell/dialogs.hpp"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>

namespace korvane::shell {
namespace {

// Qt's Turkish catalogue leaves the kind of a folder in the dialogs' list English ("Folder").
class TurkishKinds : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral(u"Klas\u00f6r");
    return QFileIconProvider::type(info);
  }
};

QAbstractFileIconProvider* turkish_kinds() {
  // Made on first use, when the application is up, and kept to the end: its icons must not go
  // after the application.
  static auto* provider = new TurkishKinds;
  return provider;
}

}  // namespace

void configure_folder_dialog(QFileDialog& dialog) {
  // What the platform's folder chooser is: a directory picker that lists only directories.
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setIconProvider(turkish_kinds());
}

QString admit_all_filter(const QString& label) {
  // Qt takes the patterns from the last parenthesised group and, with the details hidden, shows
  // the text before it: the label itself.
  return label + QStringLiteral(" (*)");
}

void configure_files_dialog(QFileDialog& dialog, const QString& label) {
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setIconProvider(turkish_kinds());
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilter(admit_all_filter(label));
}

std::vector<std::string> to_paths(const QStringList& chosen) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(chosen.size()));
  for (const QString& path : chosen) paths.push_back(QFile::encodeName(path).toStdString());
  return paths;
}

}  // namespace korvane::shell
