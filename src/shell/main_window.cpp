#include "shell/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/json_codec.hpp"
#include "shell/channel_bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/drop_guard.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_scheme.hpp"

namespace korvane::shell {
namespace {

// The page stays on itself: every other navigation and every new window is refused. Opening
// links outside would let the page launch whatever a URL names, so they are refused too.
class Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QUrl own) : QWebEnginePage(profile), own_(std::move(own)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (is_own_page(url, own_)) return true;
    // The engine leaves no trace of a refused navigation in the page (its Navigation API promise
    // never settles), so the page is told: the event `korvane-refused` on its window. It carries
    // nothing, not even the address the page itself named, and runs in a world of its own, where
    // the page's scripts cannot change what it does.
    if (main_frame)
      runJavaScript(QStringLiteral("window.dispatchEvent(new Event('korvane-refused'));"),
                    QWebEngineScript::ApplicationWorld);
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QUrl own_;
};

// Nothing leaves the program: the page's own origin and inline data are all it may load, whatever
// its own policy says. (Once the page came from a file, the engine's "local content" settings did
// this; the page's origin is the program's own now, and those settings do not apply to it.)
class OwnOriginOnly : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String("korvane") && scheme != QLatin1String("data")) info.block(true);
  }
};

// Qt's own client side of the web channel, put into the page as it is created, so that the page's
// Content-Security-Policy need admit nothing but the page's own files.
QWebEngineScript web_channel_script() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("qwebchannel.js is missing");
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

void lock_down(QWebEngineSettings* settings) {
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
}

// Runs `work` on the window's thread and hands back its result or its exception. The dialogs
// already run there; opening a folder is asked for from the worker.
template <class Work>
auto on_thread_of(QObject* owner, Work work) -> decltype(work()) {
  if (QThread::currentThread() == owner->thread()) return work();
  std::optional<decltype(work())> result;
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      owner,
      [&] {
        try {
          result.emplace(work());
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

}  // namespace

WindowSizes fitted_sizes(int available_width, int available_height) {
  // The frame the window manager draws around the window takes a little of the free area.
  constexpr int frame = 40;
  const int w = std::max(320, available_width - frame / 2);
  const int h = std::max(240, available_height - frame);
  return {std::min(kStartWidth, w), std::min(kStartHeight, h), std::min(kMinWidth, w),
          std::min(kMinHeight, h)};
}

QString window_title() {
  return QStringLiteral("Korvane \u2014 Toplu Yeniden Adland\u0131rma");
}

MainWindow::MainWindow(const QString& page_folder, ChannelBridge& bridge)
    : bridge_(bridge),
      profile_(new QWebEngineProfile),  // no storage name: off the record, nothing on disk
      scheme_(new PageScheme(page_folder, profile_)),
      page_(new Page(profile_, page_url())),
      channel_(new QWebChannel(page_)),
      view_(new QWebEngineView(this)) {
  setWindowTitle(window_title());
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect free =
      on != nullptr ? on->availableGeometry() : QRect(0, 0, kStartWidth, kStartHeight);
  const WindowSizes sizes = fitted_sizes(free.width(), free.height());
  setMinimumSize(sizes.min_width, sizes.min_height);
  resize(sizes.width, sizes.height);

  // The colour shows from the first frame, before the page has painted anything.
  const QColor background(QString::fromLatin1(kBackground));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::Base, background);
  setPalette(palette);
  setAutoFillBackground(true);
  view_->setPalette(palette);
  view_->setAutoFillBackground(true);
  page_->setBackgroundColor(background);

  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->setSpellCheckEnabled(false);
  lock_down(page_->settings());
  profile_->installUrlSchemeHandler("korvane", scheme_);
  profile_->setUrlRequestInterceptor(new OwnOriginOnly(profile_));
  bridge_.set_large_answers(
      [scheme = scheme_](std::string answer) { return scheme->hold(std::move(answer)); });
  bridge_.set_window_ops(
      [this](std::string_view op, std::string_view args_json) { return window_op(op, args_json); });
  connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });

  page_->scripts().insert(web_channel_script());
  channel_->registerObject(QStringLiteral("korvane"), &bridge);
  page_->setWebChannel(channel_);

  // Editing actions only: no inspector, no navigation, no "view source" window. Their texts are
  // the web engine's English ones, which no catalogue Qt ships translates; they are named here.
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  const std::pair<QWebEnginePage::WebAction, const char16_t*> editing[] = {
      {QWebEnginePage::Undo, u"Geri Al"},
      {QWebEnginePage::Redo, u"Yinele"},
      {QWebEnginePage::Cut, u"Kes"},
      {QWebEnginePage::Copy, u"Kopyala"},
      {QWebEnginePage::Paste, u"Yap\u0131\u015ft\u0131r"},
      {QWebEnginePage::SelectAll, u"T\u00fcm\u00fcn\u00fc Se\u00e7"},
  };
  for (const auto& [action, text] : editing) {
    QAction* a = page_->action(action);
    a->setText(QString::fromUtf16(text));
    view_->addAction(a);
  }
  // Files and folders dropped on the window: the page is told, and asks for them.
  qApp->installEventFilter(new DropGuard(this, [this](const QStringList& paths) {
    dropped_ = paths;
    page_->runJavaScript(QStringLiteral("window.dispatchEvent(new Event('korvane-drop'));"),
                         QWebEngineScript::ApplicationWorld);
  }));

  view_->setPage(page_);
  setCentralWidget(view_);
  page_->load(page_url());
}

MainWindow::~MainWindow() {
  bridge_.set_window_ops({});
  bridge_.set_large_answers({});
  // The page must go before its profile, and the view before the page.
  delete view_;
  delete page_;
  delete profile_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A question the page never took up (its script stopped) does not hold the window: the next
  // close goes through.
  if (!close_guard_ || close_confirmed_ || close_unanswered_) {
    event->accept();
    return;
  }
  event->ignore();
  close_unanswered_ = true;
  page_->runJavaScript(QStringLiteral("window.dispatchEvent(new Event('korvane-close'));"),
                       QWebEngineScript::ApplicationWorld);
}

// "window_close_guard" [on]: whether closing asks the page first; "window_close_asked": the page
// is asking; "window_close": the page says to close.
std::optional<std::string> MainWindow::window_op(std::string_view op, std::string_view args_json) {
  if (op == "window_close_guard") {
    close_guard_ = args_json == "[true]";
    return "true";
  }
  if (op == "window_close_asked") {
    close_unanswered_ = false;
    return "true";
  }
  if (op == "window_dropped") {
    // {"folders": [...], "files": [...]}, each path as the program writes paths; taken once.
    app::json folders = app::json::array();
    app::json files = app::json::array();
    for (const QString& p : std::exchange(dropped_, {}))
      (QFileInfo(p).isDir() ? folders : files).push_back(std::string(QFile::encodeName(p)));
    app::json value;
    value["folders"] = std::move(folders);
    value["files"] = std::move(files);
    return app::dump_json(value);
  }
  if (op == "window_close") {
    close_confirmed_ = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return "true";
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> MainWindow::choose_folder() {
  return on_thread_of(this, [this] {
    QFileDialog dialog(this);
    configure_folder_dialog(dialog);
    if (!last_dir_.isEmpty()) dialog.setDirectory(last_dir_);
    std::optional<std::vector<std::string>> chosen;
    if (dialog.exec() == QDialog::Accepted) {
      const QStringList picked = dialog.selectedFiles();
      if (!picked.isEmpty()) last_dir_ = picked.front();
      chosen = to_paths(picked);
    }
    return chosen;
  });
}

std::vector<std::string> MainWindow::choose_files(const std::string& filter) {
  return on_thread_of(this, [this, &filter] {
    QFileDialog dialog(this);
    configure_files_dialog(dialog, QString::fromStdString(filter));
    if (!last_dir_.isEmpty()) dialog.setDirectory(last_dir_);
    std::vector<std::string> chosen;
    if (dialog.exec() == QDialog::Accepted) {
      const QStringList picked = dialog.selectedFiles();
      if (!picked.isEmpty()) last_dir_ = QFileInfo(picked.front()).absolutePath();
      chosen = to_paths(picked);
    }
    return chosen;
  });
}

void MainWindow::show_folder(const std::string& folder) {
  const QUrl url = QUrl::fromLocalFile(QFile::decodeName(folder.c_str()));
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // Qt would start xdg-open and count that as success even when no file manager takes the folder;
  // the opener's own answer tells.
  const QString why = open_with_xdg_open(url);
  if (!why.isEmpty()) throw std::runtime_error(why.toStdString());
#else
  // openUrl hands the folder to the desktop's opener and returns without waiting for it.
  const bool accepted = on_thread_of(this, [&url] { return QDesktopServices::openUrl(url); });
  if (!accepted) throw std::runtime_error("Klasör masaüstünde açılamadı: " + folder);
#endif
}

QString open_with_xdg_open(const QUrl& url) {
  // xdg-open answers at once when nothing can open the folder (3: no opener, 4: the opener
  // failed) and otherwise hands the folder on, often staying until the file manager is up. It is
  // given a second and a half: still running then counts as taken, and it runs on by itself,
  // since the shell that waited for it leaves it behind.
  static const QString script = QStringLiteral(
      "xdg-open \"$1\" >/dev/null 2>&1 & p=$!; i=0; "
      "while kill -0 $p 2>/dev/null; do i=$((i+1)); [ $i -ge 15 ] && exit 0; sleep 0.1; done; "
      "wait $p");
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"),
                                            url.toString(QUrl::FullyEncoded)});
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return QStringLiteral("Klasör açılamadı: masaüstünden yanıt gelmedi.");
  }
  const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  if (code == 0) return {};
  if (code == 3 || code == 127)
    return QStringLiteral(
        u"Klasör açılamadı: bu masaüstünde klasörleri açacak bir dosya yöneticisi bulunamadı.");
  return QStringLiteral(u"Klasör açılamadı: dosya yöneticisi klasörü açmadı.");
}

}  // namespace korvane::shell
