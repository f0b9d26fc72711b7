// The channel object without a page: calls go in through call() as the web channel delivers them,
// and the answers are caught from its signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/bridge.hpp"
#include "shell/channel_bridge.hpp"

namespace korvane::shell {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "shell_bridge_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct Answer {
  int id;
  bool ok;
  std::string payload;
};

// Collects what the bridge says, in the order it says it.
struct Listener {
  explicit Listener(ChannelBridge& bridge) {
    QObject::connect(&bridge, &ChannelBridge::answered,
                     [this](int id, bool ok, const QString& payload) {
                       answers.push_back({id, ok, payload.toStdString()});
                       events.push_back("answer " + std::to_string(id));
                     });
    QObject::connect(&bridge, &ChannelBridge::progress,
                     [this](const QString& stage, double done, double total) {
                       events.push_back("progress " + stage.toStdString() + " " +
                                        std::to_string(static_cast<int>(done)) + "/" +
                                        std::to_string(static_cast<int>(total)));
                     });
  }
  // Serves events until `n` answers have come. No time limit of its own: a bridge that never
  // answers is ended by the test runner's timeout, and a slow machine fails nothing.
  bool wait_for(std::size_t n) {
    while (answers.size() < n) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
  }
  std::vector<Answer> answers;
  std::vector<std::string> events;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { application(); }
};

TEST_F(BridgeTest, WorkerCallsRunOneAtATimeOnOneThreadInCallOrder) {
  std::mutex mutex;
  std::vector<std::string> ran;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  // The first call holds the worker until every call has been made, so that a bridge running
  // calls side by side would surely have the others start while the first is still running.
  std::mutex release_mutex;
  std::condition_variable release_changed;
  bool released = false;
  Dispatcher dispatcher{[&](std::string_view op, std::string_view, const Progress&) {
                          const int now = ++running;
                          most = std::max(most.load(), now);
                          if (op == "op0") {
                            std::unique_lock lock(release_mutex);
                            release_changed.wait(lock, [&] { return released; });
                          }
                          {
                            std::lock_guard lock(mutex);
                            ran.emplace_back(op);
                            threads.insert(std::this_thread::get_id());
                          }
                          --running;
                          return "\"" + std::string(op) + "\"";
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    expected.push_back("op" + std::to_string(i));
    bridge.call(i, QString::fromStdString(expected.back()), QStringLiteral("[]"));
  }
  EXPECT_TRUE(listener.answers.empty()) << "worker calls are answered later, not inside call()";
  {
    std::lock_guard lock(release_mutex);
    released = true;
  }
  release_changed.notify_all();
  ASSERT_TRUE(listener.wait_for(12));

  EXPECT_EQ(ran, expected);
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(listener.answers[i].id, static_cast<int>(i));
    EXPECT_TRUE(listener.answers[i].ok);
    EXPECT_EQ(listener.answers[i].payload, "\"" + expected[i] + "\"");
  }
}

// The page's Vazgeç: stop_rename stops the rename running (the real one, on a real file) and no
// later one; with no rename running there is nothing to stop.
TEST_F(BridgeTest, StopRenameStopsTheRunningRenameOnly) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvane-stop-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  const std::string a = (dir / "a.txt").string();
  const std::string b = (dir / "b.txt").string();
  const std::string there = R"([[{"path": ")" + a + R"(", "new": "b.txt"}]])";
  const std::string back = R"([[{"path": ")" + b + R"(", "new": "a.txt"}]])";

  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool go = false;
  Dispatcher dispatcher{[&](std::string_view op, std::string_view args, const Progress& p) {
                          if (op == "apply_rename" && args == there) {
                            std::unique_lock lock(mutex);
                            entered = true;
                            changed.notify_all();
                            changed.wait(lock, [&] { return go; });
                          }
                          return app::dispatch_text(op, args, p);
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(1, QStringLiteral("stop_rename"), QStringLiteral("[]"));
  ASSERT_EQ(listener.answers.size(), 1u);
  EXPECT_EQ(listener.answers[0].payload, "false") << "nothing running";

  bridge.call(2, QStringLiteral("apply_rename"), QString::fromStdString(there));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  bridge.call(3, QStringLiteral("stop_rename"), QStringLiteral("[]"));
  ASSERT_EQ(listener.answers.size(), 2u);
  EXPECT_EQ(listener.answers[1].payload, "true");
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  changed.notify_all();
  ASSERT_TRUE(listener.wait_for(3));
  EXPECT_NE(listener.answers[2].payload.find("\"success\":false"), std::string::npos)
      << listener.answers[2].payload;
  EXPECT_TRUE(std::filesystem::exists(a)) << "the stopped run put the file back";

  // The next runs go through whole.
  bridge.call(4, QStringLiteral("apply_rename"), QString::fromStdString(back));
  bridge.call(5, QStringLiteral("apply_rename"), QString::fromStdString(there));
  ASSERT_TRUE(listener.wait_for(5));
  EXPECT_NE(listener.answers[4].payload.find("\"renamed\":1"), std::string::npos)
      << listener.answers[4].payload;
  EXPECT_TRUE(std::filesystem::exists(b));
  std::filesystem::remove_all(dir);
}

TEST_F(BridgeTest, DialogCallsRunOnTheGuiThreadAndAnswerAtOnce) {
  std::thread::id ran_on;
  Dispatcher dispatcher{[&](std::string_view, std::string_view, const Progress&) {
                          ran_on = std::this_thread::get_id();
                          return std::string("null");
                        },
                        [](std::string_view op) { return op == "select_folder"; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(7, QStringLiteral("select_folder"), QStringLiteral("[]"));
  ASSERT_EQ(listener.answers.size(), 1u);
  EXPECT_EQ(listener.answers[0].id, 7);
  EXPECT_TRUE(listener.answers[0].ok);
  EXPECT_EQ(listener.answers[0].payload, "null");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

struct FailureCase {
  const char* name;
  std::function<std::string()> outcome;
  bool ok;
  std::string payload;
};

class BridgeFailureTest : public BridgeTest, public ::testing::WithParamInterface<FailureCase> {};

// Whatever way an operation ends, the page gets exactly one answer, and the next call is served.
TEST_P(BridgeFailureTest, EveryEndIsOneAnswerAndTheNextCallIsServed) {
  const FailureCase& c = GetParam();
  Dispatcher dispatcher{[&](std::string_view op, std::string_view, const Progress&) {
                          if (op == "after") return std::string("true");
                          return c.outcome();
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(1, QStringLiteral("first"), QStringLiteral("[]"));
  bridge.call(2, QStringLiteral("after"), QStringLiteral("[]"));
  ASSERT_TRUE(listener.wait_for(2));
  ASSERT_EQ(listener.answers.size(), 2u);
  EXPECT_EQ(listener.answers[0].id, 1);
  EXPECT_EQ(listener.answers[0].ok, c.ok);
  EXPECT_EQ(listener.answers[0].payload, c.payload);
  EXPECT_EQ(listener.answers[1].id, 2);
  EXPECT_TRUE(listener.answers[1].ok);
  EXPECT_EQ(listener.answers[1].payload, "true");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BridgeFailureTest,
    ::testing::Values(FailureCase{"Value", [] { return std::string("{\"success\":false}"); }, true,
                                  "{\"success\":false}"},
                      FailureCase{"CallFailed",
                                  []() -> std::string { throw app::CallFailed("'path'"); }, false,
                                  "'path'"},
                      FailureCase{"OtherError",
                                  []() -> std::string { throw std::runtime_error("disk gone"); },
                                  false, "disk gone"},
                      FailureCase{"NotAnException", []() -> std::string { throw 42; }, false,
                                  "Beklenmeyen bir hata oluştu."}),
    [](const auto& info) { return std::string(info.param.name); });

// Operation names, arguments and answers cross the bridge as UTF-8 without loss, escapes of
// undecodable file-name bytes included.
TEST_F(BridgeTest, TextsCrossUnchanged) {
  std::string seen_op, seen_args;
  const std::string args = R"(["/tmp/\udc80ğüşİı — x"])";
  const std::string answer = R"({"name":"Yeni ad ı — ş","raw":"\udcff"})";
  Dispatcher dispatcher{[&](std::string_view op, std::string_view a, const Progress&) {
                          seen_op = op;
                          seen_args = a;
                          return answer;
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(3, QStringLiteral("list_files"), QString::fromStdString(args));
  ASSERT_TRUE(listener.wait_for(1));
  EXPECT_EQ(seen_op, "list_files");
  EXPECT_EQ(seen_args, args);
  EXPECT_EQ(listener.answers[0].payload, answer);
}

// A value of kLargeAnswer bytes or more goes to the holder, and the page hears only its address;
// smaller values and failures of any size still come through answered().
TEST_F(BridgeTest, LargeValuesAreHeldAndNamedByAddress) {
  const std::string large = "\"" + std::string(ChannelBridge::kLargeAnswer, 'x') + "\"";
  const std::string small(ChannelBridge::kLargeAnswer - 1, '1');
  Dispatcher dispatcher{[&](std::string_view op, std::string_view, const Progress&) -> std::string {
                          if (op == "fail") throw std::runtime_error(large);
                          return op == "large" ? large : small;
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  std::vector<std::string> held;
  std::vector<std::pair<int, std::string>> addressed;
  QObject::connect(&bridge, &ChannelBridge::answeredAt, [&](int id, const QString& address) {
    addressed.emplace_back(id, address.toStdString());
  });
  bridge.call(1, QStringLiteral("large"), QStringLiteral("[]"));  // before a holder: the channel
  ASSERT_TRUE(listener.wait_for(1));
  bridge.set_large_answers([&](std::string answer) {
    held.push_back(std::move(answer));
    return QStringLiteral("korvane://app/answer/%1").arg(held.size());
  });
  bridge.call(2, QStringLiteral("large"), QStringLiteral("[]"));
  bridge.call(3, QStringLiteral("small"), QStringLiteral("[]"));
  bridge.call(4, QStringLiteral("fail"), QStringLiteral("[]"));
  ASSERT_TRUE(listener.wait_for(3));
  EXPECT_EQ(listener.answers[0].payload, large);
  EXPECT_EQ(listener.answers[1].id, 3);
  EXPECT_EQ(listener.answers[1].payload, small);
  EXPECT_EQ(listener.answers[2].id, 4);
  EXPECT_FALSE(listener.answers[2].ok);
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0], large);
  ASSERT_EQ(addressed.size(), 1U);
  EXPECT_EQ(addressed[0], std::make_pair(2, std::string("korvane://app/answer/1")));
}

// The page's compact answers go by address only from a larger size: the channel carries them
// sooner up to it.
TEST_F(BridgeTest, PageAnswersGoByAddressFromTheirOwnSize) {
  const std::string mid(ChannelBridge::kLargePageAnswer - 1, '1');
  const std::string large(ChannelBridge::kLargePageAnswer, '2');
  Dispatcher dispatcher{
      [](std::string_view, std::string_view, const Progress&) { return std::string("0"); },
      [](std::string_view) { return false; },
      [&](const app::PageRecords& records, std::string_view, const Progress&) {
        app::PagePreview preview;
        preview.answer = records.list() == "[1]" ? mid : large;
        return preview;
      },
      [&](std::string_view, std::string_view, const Progress&) {
        return app::PageListing{mid, nullptr};
      }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  std::vector<int> addressed;
  QObject::connect(&bridge, &ChannelBridge::answeredAt,
                   [&](int id, const QString&) { addressed.push_back(id); });
  std::vector<std::string> held;
  bridge.set_large_answers([&](std::string answer) {
    held.push_back(std::move(answer));
    return QStringLiteral("korvane://app/answer/%1").arg(held.size());
  });
  bridge.store(1, QStringLiteral("[1]"));
  bridge.previewStored(1, 1, QStringLiteral("{}"));
  bridge.listPage(2, QStringLiteral("list_folder"), QStringLiteral("[\"/\"]"), 2);
  bridge.store(3, QStringLiteral("[2]"));
  bridge.previewStored(3, 3, QStringLiteral("{}"));
  while (listener.answers.size() + addressed.size() < 3)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(listener.answers.size(), 2U);
  EXPECT_EQ(listener.answers[0].payload, mid);
  EXPECT_EQ(listener.answers[1].payload, mid);
  EXPECT_EQ(addressed, std::vector<int>{3});
  ASSERT_EQ(held.size(), 1U);
  EXPECT_EQ(held[0], large);
}

// A list kept with store() reaches the operation inside the same one argument text call() would
// have passed; a key the bridge no longer keeps fails the call and runs nothing.
TEST_F(BridgeTest, StoredListsReachTheOperationAsOneArgumentText) {
  std::vector<std::string> seen;
  Dispatcher dispatcher{[&](std::string_view, std::string_view a, const Progress&) {
                          seen.emplace_back(a);
                          return std::string("true");
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  const QString records = QString::fromStdString(R"([{"name":"\udc80ğ","path":"/a/\udc80ğ"}])");
  bridge.store(1, records);
  bridge.callStored(1, QStringLiteral("preview_rename"), QStringLiteral("["), 1,
                    QStringLiteral(R"(,{"mode":"regex"}])"));
  bridge.callStored(2, QStringLiteral("list_files"), QStringLiteral("[1,"), 1, QStringLiteral("]"));
  bridge.store(2, QStringLiteral("[]"));
  bridge.callStored(3, QStringLiteral("preview_rename"), QStringLiteral("["), 1,
                    QStringLiteral("]"));
  bridge.callStored(4, QStringLiteral("preview_rename"), QStringLiteral("["), 2,
                    QStringLiteral("]"));
  ASSERT_TRUE(listener.wait_for(4));
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0], R"([[{"name":"\udc80ğ","path":"/a/\udc80ğ"}],{"mode":"regex"}])");
  EXPECT_EQ(seen[1], R"([1,[{"name":"\udc80ğ","path":"/a/\udc80ğ"}]])");
  EXPECT_EQ(seen[2], "[[]]");
  std::map<int, bool> ok;
  for (const auto& a : listener.answers) ok[a.id] = a.ok;
  EXPECT_TRUE(ok[1] && ok[2] && ok[4]);
  EXPECT_FALSE(ok[3]) << "the list under key 1 was let go when key 2 came";
}

// The preview of kept records: in the compact answer with the program's own dispatcher (what the
// disk holds read again each time), as "preview_rename" over the whole text without one; a key no
// longer kept fails.
TEST_F(BridgeTest, StoredPreviewsAnswerCompactOrAsTheWholeCall) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvane-kept-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  const std::string d = dir.string();
  const QString rules = QStringLiteral(R"({"mode":"regex","find":"^a$","replace":"b"})");
  {
    ChannelBridge bridge;
    Listener listener(bridge);
    bridge.storeRecords(1, QString::fromStdString(R"(["/",[")" + d + R"("],[0,"a.txt"]])"));
    bridge.previewStored(1, 1, rules);
    ASSERT_TRUE(listener.wait_for(1));
    std::ofstream(dir / "b.txt") << "b";
    bridge.previewStored(2, 1, rules);
    bridge.store(2, QStringLiteral("[]"));
    bridge.previewStored(3, 1, rules);
    ASSERT_TRUE(listener.wait_for(3));
    std::map<int, Answer> by_id;
    for (const auto& a : listener.answers) by_id.emplace(a.id, a);
    EXPECT_TRUE(by_id.at(1).ok);
    EXPECT_EQ(by_id.at(1).payload, "[1,0,1]\n[\"b.txt\",0,1]\n[]");
    EXPECT_EQ(by_id.at(2).payload, "[1,1,1]\n[\"b.txt\",0,3]\n[]") << "b.txt made in between";
    EXPECT_FALSE(by_id.at(3).ok) << "the records under key 1 were let go when key 2 came";
  }
  std::filesystem::remove_all(dir);

  std::vector<std::string> seen;
  Dispatcher plain{[&](std::string_view op, std::string_view a, const Progress&) {
                     seen.push_back(std::string(op) + " " + std::string(a));
                     return std::string("true");
                   },
                   [](std::string_view) { return false; }};
  ChannelBridge bridge(plain);
  Listener listener(bridge);
  bridge.store(7, QStringLiteral(R"([{"path":"x"}])"));
  bridge.previewStored(1, 7, rules);
  ASSERT_TRUE(listener.wait_for(1));
  EXPECT_EQ(seen, std::vector<std::string>{R"(preview_rename [[{"path":"x"}],)" +
                                           rules.toStdString() + "]"});
}

// A listing for the page keeps its records under the page's key until a store(): a preview may
// name them.
TEST_F(BridgeTest, ListedRecordsAreKeptForThePreview) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvane-listed-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  const std::string d = dir.string();
  const QString rules = QStringLiteral(R"({"mode":"regex","find":"^a$","replace":"b"})");
  {
    ChannelBridge bridge;
    Listener listener(bridge);
    bridge.listPage(1, QStringLiteral("list_folder"), QString::fromStdString("[\"" + d + "\"]"), 5);
    ASSERT_TRUE(listener.wait_for(1));
    EXPECT_EQ(listener.answers[0].payload, "[\"" + d + "\",[\"" + d + "\"],[0,\"a.txt\",1,0,0]]");
    bridge.previewStored(2, 5, rules);
    ASSERT_TRUE(listener.wait_for(2));
    EXPECT_EQ(listener.answers[1].payload, "[1,0,1]\n[\"b.txt\",0,1]\n[]");
    bridge.store(6, QStringLiteral("[]"));
    bridge.previewStored(3, 5, rules);
    ASSERT_TRUE(listener.wait_for(3));
    EXPECT_FALSE(listener.answers[2].ok) << "a store lets the listed records go";
  }
  std::filesystem::remove_all(dir);
}

// A folder of its own for a test, with files whose content is their first name, so that the
// content tells which file ends where; removed afterwards.
class Folder {
 public:
  explicit Folder(const std::string& tag, const std::vector<std::string>& names)
      : path_(std::filesystem::temp_directory_path() /
              ("korvane-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    for (const auto& n : names) write(n, n);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string path() const { return path_.string(); }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name) << content;
  }
  // name -> content, for every file.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      std::ifstream in(e.path());
      out[e.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

 private:
  std::filesystem::path path_;
};

// The page's road to a run of its preview: the folder listed (its records kept under `key` 1),
// then previewed by call 2 under `rules`, answered in the compact form, whose rows are kept.
void list_and_preview(ChannelBridge& bridge, Listener& listener, const Folder& folder,
                      const QString& rules) {
  const std::size_t before = listener.answers.size();
  bridge.listPage(1, QStringLiteral("list_folder"),
                  QString::fromStdString("[\"" + folder.path() + "\"]"), 1);
  ASSERT_TRUE(listener.wait_for(before + 1));
  bridge.previewStored(2, 1, rules);
  ASSERT_TRUE(listener.wait_for(before + 2));
  ASSERT_TRUE(listener.answers.back().ok);
  ASSERT_EQ(listener.answers.back().payload.substr(0, 1), "[") << "the compact answer";
}

// Each one-letter stem doubled: a.txt becomes aa.txt.
const QString kDoubled = QStringLiteral(R"({"mode":"regex","find":"^(.)$","replace":"\\1\\1"})");

// A run of the kept preview renames exactly the rows named, each to the new name the preview
// showed, with the very answer apply_rename gives for those items (here on a twin folder).
TEST_F(BridgeTest, StoredApplyRenamesTheNamedRowsAsApplyRenameWould) {
  const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  Folder folder("stored-apply", names);
  Folder twin("stored-apply-twin", names);
  // A name held by a file outside the preview's rows: its row is a conflict, applied all the same,
  // and refused by the run as the run refuses it.
  folder.write("ee.txt", "held");
  twin.write("ee.txt", "held");
  ChannelBridge bridge;
  Listener listener(bridge);
  list_and_preview(bridge, listener, folder, kDoubled);
  bridge.applyStored(3, 2, QStringLiteral("0,2-4"));
  ASSERT_TRUE(listener.wait_for(3));
  const Answer& run = listener.answers.back();
  EXPECT_EQ(run.id, 3);
  ASSERT_TRUE(run.ok) << run.payload;

  std::string items = "[[";
  for (const char* row : {"a", "c", "d", "e"}) {
    if (items.size() > 2) items += ',';
    items +=
        R"({"path":")" + twin.path() + "/" + row + R"(.txt","new":")" + row + row + R"(.txt"})";
  }
  items += "]]";
  EXPECT_EQ(run.payload, app::dispatch_text("apply_rename", items));
  EXPECT_NE(run.payload.find(R"("renamed":3)"), std::string::npos) << run.payload;
  EXPECT_NE(run.payload.find(R"(Çakışma: ee.txt)"), std::string::npos) << run.payload;
  const std::map<std::string, std::string> expected{{"aa.txt", "a.txt"}, {"b.txt", "b.txt"},
                                                    {"cc.txt", "c.txt"}, {"dd.txt", "d.txt"},
                                                    {"e.txt", "e.txt"},  {"ee.txt", "held"}};
  EXPECT_EQ(folder.contents(), expected);
  EXPECT_EQ(twin.contents(), expected);
}

struct StaleCase {
  const char* name;
  // What happens between the preview (call 2, of records under key 1) and the run.
  std::function<void(ChannelBridge&, Listener&, const Folder&)> between;
  int key;           // the preview the run names
  const char* rows;  // the rows it names
  const char* error;
  // The files the run renames all the same (one run that went through before the refused one).
  std::map<std::string, std::string> renamed = {};
};

class StoredApplyRefusal : public BridgeTest, public ::testing::WithParamInterface<StaleCase> {};

// A run of a preview the bridge does not keep, or of rows it has not, fails before anything moves,
// with a text that says so: the program never applies names the page did not show.
TEST_P(StoredApplyRefusal, RenamesNothing) {
  const StaleCase& c = GetParam();
  Folder folder("stored-stale", {"a.txt", "b.txt"});
  ChannelBridge bridge;
  Listener listener(bridge);
  list_and_preview(bridge, listener, folder, kDoubled);
  c.between(bridge, listener, folder);
  const std::size_t before = listener.answers.size();
  bridge.applyStored(9, c.key, QString::fromUtf8(c.rows));
  ASSERT_TRUE(listener.wait_for(before + 1));
  ASSERT_EQ(listener.answers.back().id, 9);
  EXPECT_FALSE(listener.answers.back().ok);
  EXPECT_NE(listener.answers.back().payload.find(c.error), std::string::npos)
      << listener.answers.back().payload;
  std::map<std::string, std::string> expected{{"a.txt", "a.txt"}, {"b.txt", "b.txt"}};
  for (const auto& [from, to] : c.renamed) {
    expected.erase(from);
    expected[to] = from;
  }
  EXPECT_EQ(folder.contents(), expected);
}

const char* const kGone = "Onaylanan önizleme programda artık yok";
const char* const kRows = "Uygulanacak satırlar okunamadı";

void nothing(ChannelBridge&, Listener&, const Folder&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredApplyRefusal,
    ::testing::Values(
        StaleCase{"AKeyNeverGiven", nothing, 7, "0-1", kGone},
        StaleCase{"TheRecordsKeyInsteadOfThePreviews", nothing, 1, "0-1", kGone},
        StaleCase{"ALaterPreview",
                  [](ChannelBridge& b, Listener& l, const Folder&) {
                    b.previewStored(3, 1,
                                    QStringLiteral(R"({"mode":"regex","find":"a","replace":"z"})"));
                    ASSERT_TRUE(l.wait_for(l.answers.size() + 1));
                  },
                  2, "0-1", kGone},
        StaleCase{"AListingSince",
                  [](ChannelBridge& b, Listener& l, const Folder& f) {
                    b.listPage(3, QStringLiteral("list_files"),
                               QString::fromStdString("[[\"" + f.path() + "/a.txt\"]]"), 4);
                    ASSERT_TRUE(l.wait_for(l.answers.size() + 1));
                  },
                  2, "0-1", kGone},
        StaleCase{"RecordsStoredWhileThePreviewWasOnItsWay",
                  [](ChannelBridge& b, Listener& l, const Folder&) {
                    b.previewStored(3, 1, kDoubled);
                    b.store(5, QStringLiteral("[]"));  // before that preview's answer is heard
                    ASSERT_TRUE(l.wait_for(l.answers.size() + 1));
                  },
                  3, "0-1", kGone},
        StaleCase{"ARunOfItemsSince",
                  [](ChannelBridge& b, Listener& l, const Folder&) {
                    b.call(3, QStringLiteral("apply_rename"), QStringLiteral("[[]]"));
                    ASSERT_TRUE(l.wait_for(l.answers.size() + 1));
                  },
                  2, "0-1", kGone},
        StaleCase{"ThePreviewRunOnceAlready",
                  [](ChannelBridge& b, Listener& l, const Folder&) {
                    b.applyStored(3, 2, QStringLiteral("0"));
                    ASSERT_TRUE(l.wait_for(l.answers.size() + 1));
                  },
                  2,
                  "1",
                  kGone,
                  {{"a.txt", "aa.txt"}}},
        StaleCase{"ARowPastThePreview", nothing, 2, "0-2", kRows},
        StaleCase{"RowsOutOfOrder", nothing, 2, "1,0", kRows},
        StaleCase{"ARowTwice", nothing, 2, "0,0-1", kRows},
        StaleCase{"NotRows", nothing, 2, "0;1", kRows}),
    [](const auto& info) { return std::string(info.param.name); });

// A file put at a target after the preview was shown is never replaced: its row is refused as a
// conflict, the file it would have renamed stays.
TEST_F(BridgeTest, StoredApplyNeverReplacesAFileMadeAfterThePreview) {
  Folder folder("stored-made", {"a.txt", "b.txt"});
  ChannelBridge bridge;
  Listener listener(bridge);
  list_and_preview(bridge, listener, folder, kDoubled);
  folder.write("aa.txt", "made after");
  bridge.applyStored(3, 2, QStringLiteral("0-1"));
  ASSERT_TRUE(listener.wait_for(3));
  ASSERT_TRUE(listener.answers.back().ok);
  EXPECT_NE(listener.answers.back().payload.find(R"("errors":["Çakışma: aa.txt"])"),
            std::string::npos)
      << listener.answers.back().payload;
  EXPECT_EQ(folder.contents(),
            (std::map<std::string, std::string>{
                {"a.txt", "a.txt"}, {"aa.txt", "made after"}, {"bb.txt", "b.txt"}}));
}

// Reports reach the page on the GUI thread, before the call's answer.
TEST_F(BridgeTest, ProgressArrivesBeforeTheAnswer) {
  Dispatcher dispatcher{[&](std::string_view, std::string_view, const Progress& progress) {
                          progress("listing", 5, 10);
                          return std::string("[]");
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(9, QStringLiteral("list_folder"), QStringLiteral("[\"/\"]"));
  ASSERT_TRUE(listener.wait_for(1));
  EXPECT_EQ(listener.events, (std::vector<std::string>{"progress listing 5/10", "answer 9"}));
}

struct GateCase {
  const char* name;
  std::vector<int> at_ms;
  std::vector<bool> passed;
};

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, LetsThroughAtMostOneReportPerInterval) {
  ProgressGate gate(100ms);
  const ProgressGate::Clock::time_point start{};
  std::vector<bool> passed;
  for (int t : GetParam().at_ms) passed.push_back(gate.pass(start + std::chrono::milliseconds(t)));
  EXPECT_EQ(passed, GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(Times, GateTest,
                         ::testing::Values(GateCase{"FirstAlwaysPasses", {0}, {true}},
                                           GateCase{"BurstKeepsOnlyTheFirst",
                                                    {0, 1, 2, 50, 99},
                                                    {true, false, false, false, false}},
                                           GateCase{"IntervalIsMeasuredFromTheLastPassed",
                                                    {0, 60, 100, 150, 199, 200, 1000},
                                                    {true, false, true, false, false, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while an operation runs: the running one finishes (even if it needs the GUI
// thread meanwhile), the queued ones never start, and nothing more is answered.
TEST_F(BridgeTest, ShutdownWaitsForTheRunningCallAndDropsTheRest) {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false, release = false;
  std::atomic<bool> finished{false}, later_ran{false};
  QObject gui_object;  // lives on the GUI thread
  std::atomic<bool> gui_work_done{false};
  Dispatcher dispatcher{[&](std::string_view op, std::string_view, const Progress&) {
                          if (op == "later") {
                            later_ran = true;
                            return std::string("null");
                          }
                          {
                            std::unique_lock lock(mutex);
                            started = true;
                            cv.notify_all();
                            cv.wait(lock, [&] { return release; });
                          }
                          QMetaObject::invokeMethod(
                              &gui_object, [&] { gui_work_done = true; },
                              Qt::BlockingQueuedConnection);
                          finished = true;
                          return std::string("null");
                        },
                        [](std::string_view) { return false; }};
  ChannelBridge bridge(dispatcher);
  Listener listener(bridge);
  bridge.call(1, QStringLiteral("apply_rename"), QStringLiteral("[[]]"));
  bridge.call(2, QStringLiteral("later"), QStringLiteral("[]"));
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return started; });
  }
  // The running call is released from the GUI thread's queue, which only shutdown() serves from
  // here on: the release comes once shutdown() has begun, whatever the threads' speed.
  QMetaObject::invokeMethod(
      &gui_object,
      [&] {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
      },
      Qt::QueuedConnection);
  bridge.shutdown();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(gui_work_done);
  EXPECT_FALSE(later_ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(listener.answers.empty());
  bridge.call(3, QStringLiteral("later"), QStringLiteral("[]"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(later_ran);
  EXPECT_TRUE(listener.answers.empty());
}

}  // namespace
}  // namespace korvane::shell
