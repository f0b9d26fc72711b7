/*
 * Moves the page's calls from the GUI thread to one worker thread and brings their ends back. An
 * entry point answers at once or posts a lambda to worker_context_. There run_work() runs the work
 * guarded and posts the result to this object, where finish() emits the signal. Kept records and
 * previews change on the GUI thread alone; a queued lambda holds its own shared_ptr, so replacing
 * them does not disturb it. The rename flags are shared by both threads under run_mutex_.
 * shutdown() must end the worker before the members go.
 */
#include "shell/channel_bridge.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <exception>
#include <utility>

#include "app/api.hpp"
#include "app/bridge.hpp"
#include "app/page_answer.hpp"
#include "app/records_text.hpp"

namespace korvane::shell {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// A call naming records the bridge no longer keeps (the page's transport is out of step).
constexpr const char* kLost = "Programla bağlantıda bir aksaklık oldu; işlem yinelenmeli.";
// A run naming a preview the bridge does not keep: not the last one, or one already applied.
constexpr const char* kPreviewGone =
    "Onaylanan önizleme programda artık yok (önizleme o arada değişti ya da uygulandı); hiçbir "
    "dosyanın adı değişmedi. Önizlemeye bakıp yeniden deneyin.";

QString from_utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs one call and turns every way it can end into (ok, payload): nothing may escape into Qt's
// event loop, and a failed call must leave the program running.
template <class Work>
std::pair<bool, std::string> run_guarded(Work&& work) {
  try {
    return {true, work()};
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
          [](std::string_view op) { return app::is_dialog_operation(op); },
          [](const app::PageRecords& records, std::string_view rules, const Progress& progress) {
            return records.preview_rows(rules, progress);
          },
          [](std::string_view op, std::string_view args, const Progress& progress) {
            return app::page_listing(op, args, progress);
          }};
}

bool ProgressGate::pass(Clock::time_point now) {
  // The first report passes because last_ is empty. A refused one leaves last_ alone, so the wait
  // counts from the last report let through: with 100 ms, reports at 0, 60, 110 and 190 ms let 0
  // and 110 through.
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
  // The context was made without a parent because Qt refuses to move an object that has one.
  // Lambdas posted to it run in the worker's event loop, one after another.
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
  start(id, op.toStdString(), argsJson.toStdString());
}

void ChannelBridge::store(int key, const QString& text) {
  forget_preview();
  listed_key_.reset();
  listed_.reset();
  stored_key_ = key;
  stored_ = std::make_shared<const app::PageRecords>(text.toStdString());
}

void ChannelBridge::storeRecords(int key, const QString& short_form) {
  // A failed expansion also drops the records kept before, so neither the new key nor the old one
  // can name stale records.
  std::optional<std::string> text = app::expand_records(short_form.toStdString());
  forget_preview();
  listed_key_.reset();
  listed_.reset();
  if (!text) {
    stored_key_.reset();
    stored_.reset();
    return;
  }
  stored_key_ = key;
  stored_ = std::make_shared<const app::PageRecords>(*text);
}

void ChannelBridge::callStored(int id, const QString& op, const QString& head, int key,
                               const QString& tail) {
  if (stopping_) return;
  const std::shared_ptr<const app::PageRecords> records = kept(key);
  if (!records) {
    finish(id, false, kLost);
    return;
  }
  // A view into the text `records` owns; that local reference must live until the list has been
  // appended.
  const std::string_view list = records->list();
  std::string args = head.toStdString();
  // tail.size() counts UTF-16 units, so a non-ASCII tail can need more bytes than reserved; the
  // string then simply grows.
  args.reserve(args.size() + list.size() + static_cast<std::size_t>(tail.size()));
  args += list;
  args += tail.toStdString();
  start(id, op.toStdString(), std::move(args));
}

void ChannelBridge::previewStored(int id, int key, const QString& rulesJson) {
  if (stopping_) return;
  // Must come before the lambda captures preview_epoch_. If this moves the epoch from 4 to 5, the
  // call carries 5; a store() before the answer makes it 6, and the finished preview is not kept.
  forget_preview();
  std::shared_ptr<const app::PageRecords> records = kept(key);
  if (!records) {
    finish(id, false, kLost);
    return;
  }
  QMetaObject::invokeMethod(
      worker_context_,
      [this, id, epoch = preview_epoch_, records = std::move(records),
       rules = rulesJson.toStdString()] {
        // A slot shared by the two lambdas: the worker fills it, and the GUI thread reads it only
        // after the posted answer arrives, so it needs no lock.
        auto rows = std::make_shared<std::shared_ptr<const app::KeptPreview>>();
        run_work(
            id, false,
            [&](const Progress& report) {
              if (dispatcher_.page_preview) {
                app::PagePreview preview = dispatcher_.page_preview(*records, rules, report);
                // The answer is taken out first, since the preview itself is moved into the
                // KeptPreview below.
                std::string answer = std::move(preview.answer);
                if (preview.compact)
                  *rows = std::make_shared<const app::KeptPreview>(records, std::move(preview));
                return answer;
              }
              // Rebuilds the argument list as text: records `[]` and rules `{}` give `[[],{}]`.
              std::string args = "[";
              args += records->list();
              args += ',';
              args += rules;
              args += ']';
              return dispatcher_.run("preview_rename", args, report);
            },
            // Before the page hears the answer, and only if nothing has come since it was asked.
            [this, id, epoch, rows] {
              // The slot is null when the call failed or its answer was not compact.
              if (!*rows || epoch != preview_epoch_) return;
              preview_ = *rows;
              preview_key_ = id;
            },
            kLargePageAnswer);
      },
      Qt::QueuedConnection);
}

void ChannelBridge::applyStored(int id, int key, const QString& rows) {
  if (stopping_) return;
  // The reference is taken before forget_preview() clears the member. A wrong key drops the kept
  // preview too, so a retry needs a new preview.
  std::shared_ptr<const app::KeptPreview> preview = preview_key_ == key ? preview_ : nullptr;
  forget_preview();
  if (!preview) {
    finish(id, false, kPreviewGone);
    return;
  }
  QMetaObject::invokeMethod(
      worker_context_,
      [this, id, preview = std::move(preview), rows = rows.toStdString()] {
        run_work(id, true, [&](const Progress& report) { return preview->apply(rows, report); });
      },
      Qt::QueuedConnection);
}

void ChannelBridge::forget_preview() {
  preview_.reset();
  preview_key_.reset();
  ++preview_epoch_;
}

void ChannelBridge::listPage(int id, const QString& op, const QString& argsJson, int key) {
  if (stopping_) return;
  forget_preview();
  std::string op_text = op.toStdString();
  if (!dispatcher_.page_list || (op_text != "list_folder" && op_text != "list_files")) {
    start(id, std::move(op_text), argsJson.toStdString());
    return;
  }
  // The records of the listing before go now rather than when this one is in: two listings of a
  // million files are not held at once. The page names them no more once it has asked again.
  listed_key_.reset();
  listed_.reset();
  QMetaObject::invokeMethod(
      worker_context_,
      [this, id, key, op_text = std::move(op_text), args = argsJson.toStdString()] {
        auto records = std::make_shared<std::shared_ptr<const app::PageRecords>>();
        run_work(
            id, false,
            [&](const Progress& report) {
              app::PageListing listed = dispatcher_.page_list(op_text, args, report);
              *records = std::move(listed.records);
              // The answer is a member of a local, which a plain return would copy.
              return std::move(listed.answer);
            },
            // Before the page hears the answer: its next call may name them.
            [this, key, records] {
              // A failed listing leaves the slot null, and the key is then cleared with it.
              listed_ = *records;
              if (listed_)
                listed_key_ = key;
              else
                listed_key_.reset();
            },
            kLargePageAnswer);
      },
      Qt::QueuedConnection);
}

std::shared_ptr<const app::PageRecords> ChannelBridge::kept(int key) const {
  // What store() kept wins if both keys are equal.
  if (stored_key_ == key && stored_) return stored_;
  if (listed_key_ == key && listed_) return listed_;
  return nullptr;
}

void ChannelBridge::start(int id, std::string op_text, std::string args_text) {
  // Answered here rather than queued: the worker is busy with the very run to be stopped, so a
  // queued stop would wait until that run was over.
  if (op_text == "stop_rename") {
    finish(id, true, stop_rename() ? "true" : "false");
    return;
  }
  // Another preview, or files moved: the kept rows may no longer be what the page shows.
  if (op_text == "preview_rename" || op_text == "apply_rename" || op_text == "recover_rename")
    forget_preview();
  if (window_ops_) {
    // The operation gets views only, so both strings are still whole for the dispatcher when it
    // returns nothing.
    if (std::optional<std::string> value = window_ops_(op_text, args_text)) {
      finish(id, true, std::move(*value));
      return;
    }
  }
  if (dispatcher_.is_dialog(op_text)) {
    auto [ok, payload] =
        run_guarded([&] { return dispatcher_.run(op_text, args_text, Progress{}); });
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
  const bool renames = op == "apply_rename" || op == "recover_rename";
  run_work(id, renames, [&](const Progress& report) { return dispatcher_.run(op, args, report); });
}

void ChannelBridge::run_work(int id, bool renames, std::function<std::string(const Progress&)> work,
                             std::function<void()> before_answer, std::size_t large) {
  // Calls still queued when shutdown() begins end here without an answer.
  if (stopping_) return;
  // Runs on the worker. The gate comes first, so a refused report costs no string or event; the
  // stage is copied into a QString because the view may not outlive this call.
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
  if (renames) {
    const std::lock_guard lock(run_mutex_);
    renaming_ = true;
  }
  auto [ok, payload] = run_guarded([&] { return work(report); });
  // Reached even when the work throws, since run_guarded() catches it. Clearing renaming_ and
  // resuming under one lock means a stop either comes before the resume and is undone by it, or
  // finds no run; otherwise a late stop could cut short the next rename.
  if (renames) {
    const std::lock_guard lock(run_mutex_);
    renaming_ = false;
    if (stopped_) {
      stopped_ = false;
      app::resume_renames();
    }
  }
  // Posted to the same object as the progress reports, so those sent earlier arrive before the
  // answer.
  QMetaObject::invokeMethod(
      this,
      [this, id, ok = ok, payload = std::move(payload), before_answer = std::move(before_answer),
       large]() mutable {
        if (before_answer && !stopping_) before_answer();
        finish(id, ok, std::move(payload), large);
      },
      Qt::QueuedConnection);
}

void ChannelBridge::set_large_answers(std::function<QString(std::string)> hold) {
  // An empty function turns this off; the window passes one before deleting the scheme its own
  // function points to.
  hold_ = std::move(hold);
}

void ChannelBridge::set_window_ops(
    std::function<std::optional<std::string>(std::string_view, std::string_view)> ops) {
  window_ops_ = std::move(ops);
}

bool ChannelBridge::stop_rename() {
  // The worker holds this lock only while changing the flags, not during the run, so the GUI
  // thread does not wait for the rename here.
  const std::lock_guard lock(run_mutex_);
  if (!renaming_) return false;
  stopped_ = true;
  app::stop_for_quit();
  return true;
}

void ChannelBridge::finish(int id, bool ok, std::string payload, std::size_t large) {
  if (stopping_) return;
  // Sizes are UTF-8 bytes: with the default limit 65,535 go through answered() and 65,536 by
  // address. A failure goes through answered() whatever its size, as answeredAt() carries no ok
  // flag.
  if (ok && hold_ && payload.size() >= large) {
    emit answeredAt(id, hold_(std::move(payload)));
    return;
  }
  emit answered(id, ok, from_utf8(payload));
}

void ChannelBridge::shutdown() {
  // A null context marks a finished shutdown, so the destructor may call this again after the
  // window has.
  if (!worker_context_) return;
  stopping_ = true;
  thread_.quit();
  // Waits in 20 ms slices with events served between them: a worker blocked on a call into the GUI
  // thread would deadlock with one long wait.
  while (!thread_.wait(QDeadlineTimer(20))) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Deleted from this thread only once the worker has ended; work still posted to it is discarded
  // along with the records it holds.
  delete worker_context_;
  worker_context_ = nullptr;
}

}  // namespace korvane::shell
