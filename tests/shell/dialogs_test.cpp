// The main window's dialogs are set up as the operations need, and the page may not leave itself.
// The dialogs are Qt's own widget dialogs here (no desktop theme under the offscreen platform),
// inspected without being shown to anyone.
#include <gtest/gtest.h>

#include <tuple>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMimeData>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/dialogs.hpp"
#include "shell/drop_guard.hpp"
#include "shell/main_window.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_scheme.hpp"
#include "shell/translations.hpp"
#include "support/temp_dir.hpp"

namespace korvane::shell {
namespace {

// One application for the whole run, gone before the program's static objects are: Qt's widgets
// must not outlive the globals they use.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().c_str());  // Qt wants a private one; keep it ours
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  testing::TempDir runtime_;
  int argc_ = 1;
  char name_[32] = "shell_dialogs_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

const auto* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const QString kLabel = QStringLiteral(u"T\u00fcm Dosyalar (*.*)");

// The names the dialog lists in `dir` once it has read it.
std::vector<std::string> listed(QFileDialog& dialog, const QString& dir) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) return {};
  bool loaded = false;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
    if (path == dir) loaded = true;
  });
  dialog.setDirectory(dir);
  QElapsedTimer timer;
  timer.start();
  while (!loaded && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  std::vector<std::string> names;
  const QModelIndex root = model->index(dir);
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (model->flags(index) & Qt::ItemIsEnabled)
      names.push_back(index.data().toString().toStdString());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct FilterCase {
  const char* name;
  bool configured;  // through configure_files_dialog, or the label handed to Qt as it is
  std::vector<std::string> listed;
};

class FilesDialogTest : public ::testing::TestWithParam<FilterCase> {};

// The configured dialog lists names without a dot; the label used as a plain Qt filter would not,
// which is why the dialog is not given it as it is.
TEST_P(FilesDialogTest, ListsEveryFileUnderTheOneLabel) {
  testing::TempDir dir;
  dir.write("README");
  dir.write("a.txt");
  dir.write("Makefile");
  dir.write("ğüş.tar.gz");
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (GetParam().configured)
    configure_files_dialog(dialog, kLabel);
  else
    dialog.setNameFilter(kLabel);
  EXPECT_EQ(listed(dialog, QString::fromStdString(dir.path())), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilesDialogTest,
    ::testing::Values(FilterCase{"Configured", true, {"Makefile", "README", "a.txt", "ğüş.tar.gz"}},
                      FilterCase{"PlainPatternHidesDotless", false, {"a.txt", "ğüş.tar.gz"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesDialogTest, ShowsTheLabelAloneAndAllowsManyFiles) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  configure_files_dialog(dialog, kLabel);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog.nameFilters(), QStringList{admit_all_filter(kLabel)});
  auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->itemText(0), kLabel);
}

TEST_F(FilesDialogTest, FolderDialogChoosesFolders) {
  QFileDialog dialog;
  configure_folder_dialog(dialog);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
  // Nothing else set: filters and starting folder are the platform's defaults.
  QFileDialog plain;
  EXPECT_EQ(dialog.nameFilters(), plain.nameFilters());
  EXPECT_EQ(dialog.directory(), plain.directory());
}

TEST(DialogAnswers, PathsKeepTheirOrderAndLetters) {
  const QStringList chosen{QStringLiteral(u"/tmp/z\u0131.txt"), QStringLiteral("/tmp/a b"),
                           QStringLiteral(u"/tmp/\u011f\u00fc\u015f/\u0130")};
  EXPECT_EQ(to_paths(chosen), (std::vector<std::string>{"/tmp/zı.txt", "/tmp/a b", "/tmp/ğüş/İ"}));
  EXPECT_TRUE(to_paths({}).empty());
}

struct NavigationCase {
  const char* name;
  const char* target;
  bool allowed;
};

class NavigationTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationTest, OnlyThePageItselfIsAllowed) {
  EXPECT_EQ(is_own_page(QUrl(QString::fromUtf8(GetParam().target)), page_url()),
            GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NavigationTest,
    ::testing::Values(NavigationCase{"Itself", "korvane://app/index.html", true},
                      NavigationCase{"ItselfWithFragment", "korvane://app/index.html#top", true},
                      NavigationCase{"WithQuery", "korvane://app/index.html?x=1", false},
                      NavigationCase{"FileBeside", "korvane://app/renderer.js", false},
                      NavigationCase{"AnAnswer", "korvane://app/answer/x-1", false},
                      NavigationCase{"OtherHost", "korvane://other/index.html", false},
                      NavigationCase{"WithUser", "korvane://u@app/index.html", false},
                      NavigationCase{"WithPort", "korvane://app:81/index.html", false},
                      NavigationCase{"AsLocalFile", "file:///index.html", false},
                      NavigationCase{"OtherFile", "file:///etc/passwd", false},
                      NavigationCase{"Remote", "https://app/index.html", false},
                      NavigationCase{"Data", "data:text/html,<p>x</p>", false},
                      NavigationCase{"Blank", "about:blank", false},
                      NavigationCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A widget that would take any drop.
class DropTarget : public QWidget {
 public:
  DropTarget() { setAcceptDrops(true); }
  int reached = 0;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { ++reached, e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override { ++reached, e->acceptProposedAction(); }
  void dropEvent(QDropEvent* e) override { ++reached, e->acceptProposedAction(); }
};

TEST(DropGuardTest, NoDragOrDropReachesAnyWidget) {
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/passwd"))});
  for (bool guarded : {false, true}) {
    DropTarget target;
    DropGuard guard;
    if (guarded) qApp->installEventFilter(&guard);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QApplication::sendEvent(&target, &move);
    QApplication::sendEvent(&target, &drop);
    // Without the guard the widget takes all three (the fixture works); with it, none arrives.
    EXPECT_EQ(target.reached, guarded ? 0 : 3) << (guarded ? "guarded" : "unguarded");
    EXPECT_EQ(drop.isAccepted(), !guarded);
    if (guarded) qApp->removeEventFilter(&guard);
  }
}

// Local files and folders dropped on the window go to the window as paths, and still reach no
// widget; a drag that carries anything else is refused as before.
TEST(DropGuardTest, LocalPathsGoToTheWindowAndNoDropReachesAnyWidget) {
  QMimeData local;
  local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/bir klasör")),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                 QUrl(QStringLiteral("https://example.org/b.txt"))});
  QMimeData text;
  text.setText(QStringLiteral("/tmp/a.txt"));
  struct Case {
    const char* name;
    QMimeData* data;
    QStringList want;
  };
  for (const Case& c : {Case{"local", &local, {"/tmp/bir klasör", "/tmp/a.txt"}},
                        Case{"mixed", &mixed, {}}, Case{"text", &text, {}}}) {
    DropTarget target;
    std::vector<QStringList> got;
    DropGuard guard(nullptr, [&](const QStringList& paths) { got.push_back(paths); });
    qApp->installEventFilter(&guard);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, c.data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QApplication::sendEvent(&target, &drop);
    qApp->removeEventFilter(&guard);
    EXPECT_EQ(target.reached, 0) << c.name;
    EXPECT_EQ(drop.isAccepted(), !c.want.isEmpty()) << c.name;
    if (c.want.isEmpty())
      EXPECT_TRUE(got.empty()) << c.name;
    else
      EXPECT_EQ(got, std::vector<QStringList>{c.want}) << c.name;
  }
}

// The first size fits the screen's free area: at scale 2 on 1920x1200 that is 960x600 less the
// panels, and the window must not open past it.
TEST(WindowSizes, TheFirstSizeFitsTheFreeArea) {
  struct Case {
    const char* name;
    int w, h;
    WindowSizes want;
  };
  for (const Case& c : {
           Case{"roomy screen", 1920, 1160, {1100, 740, 900, 600}},
           Case{"scale 2 on 1920x1200", 960, 572, {940, 532, 900, 532}},
           Case{"scale 1.5 on 1920x1080", 1280, 692, {1100, 652, 900, 600}},
           Case{"tiny", 800, 500, {780, 460, 780, 460}},
       }) {
    const WindowSizes got = fitted_sizes(c.w, c.h);
    EXPECT_EQ(std::tie(got.width, got.height, got.min_width, got.min_height),
              std::tie(c.want.width, c.want.height, c.want.min_width, c.want.min_height))
        << c.name;
  }
}

// Qt's own texts (the dialogs' labels and buttons) come in Turkish from Qt's catalogues, whatever
// the environment's locale; removed again so the other cases see Qt as it starts.
TEST(QtTranslations, DialogTextsAreTurkish) {
  ASSERT_TRUE(install_turkish_translations(*QCoreApplication::instance()))
      << "no qtbase_tr catalogue in " << qt_translations_dir().toStdString();
  const QString look_in = QCoreApplication::translate("QFileDialog", "Look in:");
  const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
  EXPECT_NE(look_in, QStringLiteral("Look in:"));
  EXPECT_NE(cancel, QStringLiteral("Cancel"));
  EXPECT_EQ(cancel, QStringLiteral(u"İptal"));
  for (auto* t : QCoreApplication::instance()->findChildren<QTranslator*>())
    QCoreApplication::removeTranslator(t);
}

// The folder dialog in Turkish, every text of it: with Qt's catalogue some (the name field's
// label in folder mode) stay English, so the dialog names them itself.
TEST(QtTranslations, TheFolderDialogHasNoEnglishText) {
  ASSERT_TRUE(install_turkish_translations(*QCoreApplication::instance()));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  configure_folder_dialog(dialog);
  QStringList texts;
  for (auto* label : dialog.findChildren<QLabel*>()) texts << label->text();
  for (auto* button : dialog.findChildren<QAbstractButton*>()) texts << button->text();
  for (auto* combo : dialog.findChildren<QComboBox*>())
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  // The type column of the list: a folder's kind.
  QFileSystemModel model;
  model.setIconProvider(dialog.iconProvider());
  texts << model.iconProvider()->type(QFileInfo(QDir::tempPath()));
  for (const QString& t : texts) {
    for (const char* english : {"Folder", "Directory", "Choose", "Files of type", "File name"})
      EXPECT_FALSE(t.contains(QLatin1String(english), Qt::CaseInsensitive)) << t.toStdString();
  }
  for (auto* t : QCoreApplication::instance()->findChildren<QTranslator*>())
    QCoreApplication::removeTranslator(t);
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// "Klasörü Aç" says so when no file manager takes the folder: xdg-open's answer decides, and an
// opener still at work after a moment counts as having taken it.
TEST(FolderOpener, TheOpenersAnswerDecides) {
  struct Case {
    const char* name;
    const char* body;
    const char* want;  // a part of the message, "" for success
  };
  const Case cases[] = {
      {"taken", "exit 0", ""},
      {"still at work", "sleep 3", ""},
      {"no opener", "exit 3", "dosya yöneticisi bulunamadı"},
      {"opener failed", "exit 4", "klasörü açmadı"},
  };
  const QByteArray path = qgetenv("PATH");
  for (const Case& c : cases) {
    testing::TempDir bin;
    const std::string script = bin.write("xdg-open", std::string("#!/bin/sh\n") + c.body + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin.path()) + ":" + path);
    const std::string got =
        open_with_xdg_open(QUrl::fromLocalFile(QStringLiteral("/tmp"))).toStdString();
    if (*c.want == '\0') {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
    }
  }
  qputenv("PATH", path);
}
#endif

}  // namespace
}  // namespace korvane::shell
