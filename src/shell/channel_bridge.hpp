// The object the page talks to over the web channel. The page calls call(id, op, args) and hears
// back through answered(id, ok, payload), or for a large value through answeredAt(id, address);
// long operations report through progress().
//
// The channel writes every argument into a JSON message of its own and reads it back, which for
// the 100,000 records of a live preview costs more than the preview. So a large argument the page
// sends again and again (the same records with each keystroke) crosses once through store(), and
// callStored() then names it: the operation still receives the whole argument list as one text,
// exactly as call() would have passed it. previewStored() asks the preview of the records kept in
// the compact answer the page decodes (app/page_answer.hpp), the records then read only once; the
// rows of the last such preview are kept too, and applyStored() renames the rows the page names of
// it, so that a run of the preview the user confirmed sends no paths and no names at all.
//
// File-system operations run on one worker thread, one at a time and in call order, so the window
// keeps painting while a big folder is listed or renamed. The dialog operations open their dialog
// on the main window and so run on the GUI thread as soon as they arrive.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/page_answer.hpp"
#include "fs/progress.hpp"

namespace korvane::shell {

// What the bridge runs. The program uses the dispatcher of korvane_app; tests put in their own.
struct Dispatcher {
  // The value's JSON text; throws (app::CallFailed or any std::exception) for a failed call.
  std::function<std::string(std::string_view op, std::string_view args_json, const Progress&)> run;
  // Whether `op` opens a dialog and must run on the GUI thread.
  std::function<bool(std::string_view op)> is_dialog;
  // The page's preview of records kept with the bridge (app::PageRecords::preview_rows), its rows
  // kept for applyStored() where its answer is the compact one. Without it, previewStored() runs
  // "preview_rename" over the records' text and the rules, and keeps no rows.
  std::function<app::PagePreview(const app::PageRecords& records, std::string_view rules_json,
                                 const Progress&)>
      page_preview = {};
  // list_folder and list_files in the page's compact form (app::page_listing). Without it,
  // listPage() runs them as call() does.
  std::function<app::PageListing(std::string_view op, std::string_view args_json, const Progress&)>
      page_list = {};

  static Dispatcher program();
};

// Lets a report through when at least `interval` has passed since the last one let through, so
// the page is told often enough to look alive and seldom enough not to drown in repaints.
class ProgressGate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressGate(Clock::duration interval) : interval_(interval) {}
  bool pass(Clock::time_point now);

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
};

class ChannelBridge : public QObject {
  Q_OBJECT
 public:
  explicit ChannelBridge(Dispatcher dispatcher = Dispatcher::program(), QObject* parent = nullptr);
  ~ChannelBridge() override;

  // argsJson is the JSON text of the argument list. The answer always comes as answered(id, ...),
  // for a dialog operation before this returns, for the others later.
  Q_INVOKABLE void call(int id, const QString& op, const QString& argsJson);

  // Keeps `text` (a piece of an argument list's JSON) under `key` for callStored(); the one kept
  // before is let go, since the page sends one list of records at a time.
  Q_INVOKABLE void store(int key, const QString& text);
  // store() for a list of records in the page's short form (app/records_text.hpp), kept as the
  // list's own JSON text. A text not of that form keeps nothing, so that the call naming `key`
  // fails.
  Q_INVOKABLE void storeRecords(int key, const QString& short_form);
  // call(id, op, head + the text kept under `key` + tail). A key not kept fails the call.
  Q_INVOKABLE void callStored(int id, const QString& op, const QString& head, int key,
                              const QString& tail);
  // preview_rename(the records kept under `key`, rules), answered in the page's compact form or as
  // the documented answer (app/page_answer.hpp). A key not kept fails the call.
  Q_INVOKABLE void previewStored(int id, int key, const QString& rulesJson);
  // apply_rename of the rows `rows` names (app::KeptPreview::apply) of the preview that call `key`
  // of previewStored() answered, when that is the preview the bridge keeps: the last one asked,
  // answered in the compact form, with no listing, store, other preview or rename since. Any other
  // key fails the call and renames nothing. Either way the preview is let go: it applies once.
  Q_INVOKABLE void applyStored(int id, int key, const QString& rows);
  // call(id, op, argsJson) for list_folder and list_files, answered in the page's compact form or
  // as the documented answer (app/page_answer.hpp); any other operation exactly as call(). The
  // listed records, as the page would send them for a preview, are kept under `key` (beside what
  // store() kept, until the next listing or store()), so that the page may name them instead.
  Q_INVOKABLE void listPage(int id, const QString& op, const QString& argsJson, int key);

  // From now on an answer of at least kLargeAnswer bytes is handed to `hold`, which keeps it and
  // gives the address where the page reads it, and the page hears answeredAt(id, address)
  // instead of answered(). Used on the GUI thread only.
  void set_large_answers(std::function<QString(std::string answer)> hold);
  static constexpr std::size_t kLargeAnswer = 64 * 1024;
  // The same for the page's compact answers (listPage, previewStored): these are read by the page
  // itself, so up to this size the channel carries them sooner than a read of their address.
  static constexpr std::size_t kLargePageAnswer = 1024 * 1024;

  // The window's own operations (the close question), answered on the GUI thread before the
  // dispatcher is asked: the value's JSON text, or nothing for an operation not the window's.
  void set_window_ops(
      std::function<std::optional<std::string>(std::string_view op, std::string_view args_json)>
          ops);

  // The operation "stop_rename" (the page's Cancel during a run): a rename or recovery running
  // now ends as soon as it safely can (app::stop_for_quit); once it has ended, later ones run
  // whole again. Answers whether a run was there to stop.
  bool stop_rename();

  // Called once the window has closed: calls not yet started are dropped, the one running is
  // waited for (a rename must not stop half-way), and nothing more is answered. Events are served
  // meanwhile, since the running operation may need the GUI thread (opening a folder).
  void shutdown();

 signals:
  // ok: payload is the value's JSON text; otherwise the message the page's call fails with.
  void answered(int id, bool ok, const QString& payload);
  // A value too large for the channel: its JSON text is at `address`, to be read once.
  void answeredAt(int id, const QString& address);
  // At most about ten a second, from whichever operation is running.
  void progress(const QString& stage, double done, double total);

 private:
  void start(int id, std::string op, std::string args);
  void run_on_worker(int id, const std::string& op, const std::string& args);
  // Runs `work` as one call, on the worker: its progress reported, its end answered.
  // `before_answer` runs on the GUI thread just before the answer goes out.
  void run_work(int id, bool renames, std::function<std::string(const Progress& progress)> work,
                std::function<void()> before_answer = {}, std::size_t large = kLargeAnswer);
  // `large`: the size from which a value goes by address (set_large_answers).
  void finish(int id, bool ok, std::string payload, std::size_t large = kLargeAnswer);

  Dispatcher dispatcher_;
  QThread thread_;
  QObject* worker_context_;  // lives on thread_; queued work is posted to it
  std::atomic<bool> stopping_{false};
  // What store() kept, as UTF-8; used on the GUI thread only (a call on the worker holds its own
  // reference, so that a new store() does not pull the records from under it).
  std::optional<int> stored_key_;
  std::shared_ptr<const app::PageRecords> stored_;
  // What the last listing kept (listPage), the same way.
  std::optional<int> listed_key_;
  std::shared_ptr<const app::PageRecords> listed_;
  // The records kept under `key`, or null.
  std::shared_ptr<const app::PageRecords> kept(int key) const;
  // The rows of the last preview (see applyStored), under the id of the call that asked it; GUI
  // thread only. Every change that could make them other than what the page shows lets them go
  // and moves the epoch on, so that a preview still on its way when it came is not kept either.
  std::optional<int> preview_key_;
  std::shared_ptr<const app::KeptPreview> preview_;
  std::uint64_t preview_epoch_ = 0;
  void forget_preview();
  std::function<QString(std::string)> hold_;  // GUI thread only
  std::function<std::optional<std::string>(std::string_view, std::string_view)>
      window_ops_;  // GUI thread only
  // A rename running on the worker, and whether the page stopped it; under run_mutex_, so that a
  // stop never outlives the run it was meant for.
  std::mutex run_mutex_;
  bool renaming_ = false;
  bool stopped_ = false;
  // Used on the worker only. One gate for all calls: they run one after the other, so the page
  // never hears more than about ten reports a second however many calls it makes.
  ProgressGate gate_;
};

}  // namespace korvane::shell
