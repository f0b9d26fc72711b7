#include "shell/program.hpp"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QUrl>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "app/api.hpp"
#include "app/desktop.hpp"
#include "app/resource_path.hpp"
#include "shell/channel_bridge.hpp"
#include "shell/main_window.hpp"
#include "shell/page_scheme.hpp"
#include "shell/translations.hpp"

#ifdef KORVANE_WINDOW_ICON
// The built-in window icon (src/shell/CMakeLists.txt), a resource of this static library.
static void init_window_icon() {
  Q_INIT_RESOURCE(korvane_window_icon);
}
#endif

namespace korvane::shell {

namespace {

#ifndef _WIN32
// SIGTERM (shutdown, logout, kill), SIGHUP (the terminal gone) and SIGINT (Ctrl+C) end the program
// as closing the window does, but never in the middle of a rename: the handler tells a running
// rename to end as soon as it safely can and wakes the event loop through a pipe; the loop then
// quits, and the program waits for the operation in progress before it ends.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  app::stop_for_quit();
  const char byte = 1;
  const int saved = errno;
  (void)!::write(quit_pipe[1], &byte, 1);
  errno = saved;
}

void quit_on_signals(QApplication& application) {
  if (::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}
#endif

int run(const char* program_name, const TestOptions& options) {
  // Chromium will not start its sandbox as root; only then (containers, CI) does it go, never
  // for a normal user.
#ifndef _WIN32
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
  // The web view's debugging aids stay off, whatever the environment asks of Qt.
  qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  if (!options.devtools_address.empty())
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::fromStdString(options.devtools_address));
  // The window draws without OpenGL: Qt Quick's software renderer, under which the web engine
  // composites in software. The page is a form and a table, drawn pixel for pixel the same either
  // way, and the window then loads no GL driver at all: where there is no GPU (Mesa's software
  // rasteriser, as on remote and virtual displays) that driver is LLVM, a hundred megabytes of
  // the window's memory idle; with a GPU, a driver and its buffers of their own. A choice made in
  // the environment (the variables' own values) is kept.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
#ifndef _WIN32
  // X11: without this, Qt still makes a GLX context at start, which loads the driver anyway.
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt would otherwise keep compiled shaders under ~/.cache; the program writes nothing.
  QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
  // Mesa, in the web engine's GPU process, keeps its own shader cache under the account's home
  // folder (found from the user database, not $HOME); the variable reaches that child process.
  qputenv("MESA_SHADER_CACHE_DISABLE", "true");

  // Qt gets the program's name and nothing else: the program takes no command-line argument.
  static std::string name = program_name ? program_name : "korvane";
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};

#ifndef _WIN32
  // Qt's own file dialog reads and saves its history and last folder in a settings file; every
  // run must start from nothing and leave nothing, so its settings live where no file can be.
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
#endif

  try {
    register_page_scheme();
    QApplication application(argc, argv);
    install_turkish_translations(application);
    // The desktop matches the window to its menu entry (korvane.desktop) by this name, and shows
    // the icon of the theme, or the one built in where the program is not installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
    QIcon built_in;
#ifdef KORVANE_WINDOW_ICON
    init_window_icon();
    for (int size : {16, 32, 48, 64, 128, 256})
      built_in.addFile(QStringLiteral(":/korvane/icon/korvane-%1.png").arg(size),
                       QSize(size, size));
#endif
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvane"), built_in));
#ifndef _WIN32
    quit_on_signals(application);
#endif
    // The end of the session (on Windows WM_QUERYENDSESSION): the same as a signal.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [] {
      app::stop_for_quit();
      QCoreApplication::quit();
    });
    const QString page_folder =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(app::resource_path("index.html"))))
            .absolutePath();
    ChannelBridge bridge;
    MainWindow window(page_folder, bridge);
    app::set_desktop(&window);
    window.show();
    const int code = application.exec();
    // The window is closed; let an operation still running finish before anything goes away.
    bridge.shutdown();
    app::set_desktop(nullptr);
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int run_program(const char* program_name) {
  return run(program_name, TestOptions{});
}

int run_program_for_test(const char* program_name, const TestOptions& options) {
  return run(program_name, options);
}

}  // namespace korvane::shell
