#include "shell/channel_bridge.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <exception>
#include <utility>

#include "app/bridge.hpp"

namespace korvane::shell {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs one call and turns every way it can end into (ok, payload): nothing may escape into Qt's
// event loop, and a failed call must leave the program running.
std::pair<bool, std::string> run_guarded(const Dispatcher& dispatcher, std::string_view op,
                                         std::string_view args, const Progress& progress) {
  try {
    return {true, dispatcher.run(op, args, progress)};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "Beklenmeyen bir hata oluştu."};
  }
}

}  // namespace

Dispatcher Dispatcher::program() {
  return {[](std::string_view op, std::string_view args, const Progress& progress) {
            return app::dispatch_text(op, args, progress);
          },
          [](std::string_view op) { return app::is_dialog_operation(op); }};
}

bool ProgressGate::pass(Clock::time_point now) {
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

ChannelBridge::ChannelBridge(Dispatcher dispatcher, QObject* parent)
    : QObject(parent),
      dispatcher_(std::move(dispatcher)),
      worker_context_(new QObject),
      gate_(kProgressInterval) {
  thread_.setObjectName(QStringLiteral("korvane-worker"));
  worker_context_->moveToThread(&thread_);
  thread_.start();
}

ChannelBridge::~ChannelBridge() {
  shutdown();
}

void ChannelBridge::call(int id, const QString& op, const QString& argsJson) {
  if (stopping_) return;
  // The page sends its arguments as JSON.stringify output, which escapes lone surrogates, so the
  // UTF-8 form carries every file-name byte without loss.
  std::string op_text = op.toStdString();
  std::string args_text = argsJson.toStdString();
  if (dispatcher_.is_dialog(op_text)) {
    auto [ok, payload] = run_guarded(dispatcher_, op_text, args_text, {});
    finish(id, ok, payload);
    return;
  }
  QMetaObject::invokeMethod(
      worker_context_,
      [this, id, op_text = std::move(op_text), args_text = std::move(args_text)] {
        run_on_worker(id, op_text, args_text);
      },
      Qt::QueuedConnection);
}

void ChannelBridge::run_on_worker(int id, const std::string& op, const std::string& args) {
  if (stopping_) return;
  Progress report = [this](std::string_view stage, std::size_t done, std::size_t total) {
    if (!gate_.pass(ProgressGate::Clock::now())) return;
    QMetaObject::invokeMethod(
        this,
        [this, stage = from_utf8(stage), done, total] {
          if (!stopping_)
            emit progress(stage, static_cast<double>(done), static_cast<double>(total));
        },
        Qt::QueuedConnection);
  };
  auto [ok, payload] = run_guarded(dispatcher_, op, args, report);
  QMetaObject::invokeMethod(
      this, [this, id, ok = ok, payload = std::move(payload)] { finish(id, ok, payload); },
      Qt::QueuedConnection);
}

void ChannelBridge::finish(int id, bool ok, const std::string& payload) {
  if (stopping_) return;
  emit answered(id, ok, from_utf8(payload));
}

void ChannelBridge::shutdown() {
  if (!worker_context_) return;
  stopping_ = true;
  thread_.quit();
  while (!thread_.wait(QDeadlineTimer(20))) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  delete worker_context_;
  worker_context_ = nullptr;
}

}  // namespace korvane::shell
