// The program's one window: a web view on the page, the bridge registered on its web channel, and
// the desktop services the operations need (the dialogs open on this window).
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.hpp"

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;
class QWebChannel;

namespace korvane::shell {

class ChannelBridge;
class PageScheme;

class MainWindow : public QMainWindow, public app::Desktop {
  Q_OBJECT
 public:
  // Sets the window up on the page whose files are in `page_folder` (served at page_url()) and
  // starts loading it once shown.
  MainWindow(const QString& page_folder, ChannelBridge& bridge);
  ~MainWindow() override;

  std::optional<std::vector<std::string>> choose_folder() override;
  std::vector<std::string> choose_files(const std::string& filter) override;
  void show_folder(const std::string& folder) override;

 protected:
  // With an undo or a run pending (the page says which) the page asks first, in its own dialog;
  // see window_op().
  void closeEvent(QCloseEvent* event) override;

 private:
  std::optional<std::string> window_op(std::string_view op, std::string_view args_json);

  ChannelBridge& bridge_;
  QWebEngineProfile* profile_;
  PageScheme* scheme_;
  QWebEnginePage* page_;
  QWebChannel* channel_;
  QWebEngineView* view_;
  // Where the next dialog opens: the folder last chosen, or that of the files last picked. Empty
  // until then, when the dialogs open where Qt starts them.
  QString last_dir_;
  // The close question: whether the page wants to be asked, whether a question is out that the
  // page has not taken up yet, and whether the page said to close.
  bool close_guard_ = false;
  bool close_unanswered_ = false;
  bool close_confirmed_ = false;
  // What was last dropped on the window, until the page asks for it ("window_dropped").
  QStringList dropped_;
};

// Opens `url` with xdg-open and waits a moment for its answer: "" when it took the folder (or is
// still at it), else why not, in the user's words.
QString open_with_xdg_open(const QUrl& url);

// The window's fixed settings.
QString window_title();
inline constexpr int kStartWidth = 1100;
inline constexpr int kStartHeight = 740;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;
inline constexpr char kBackground[] = "#f8fafc";

// The window's first size and its least size on a screen whose free area (without panels, in the
// screen's own units, so after its scale) is `available`: the sizes above, made smaller where
// the screen is, so that the whole window and its buttons show.
struct WindowSizes {
  int width, height, min_width, min_height;
};
WindowSizes fitted_sizes(int available_width, int available_height);

}  // namespace korvane::shell
