/*
 * Checks dispatch, which runs an operation by its name with a JSON list of arguments: which names
 * and argument counts it takes, and when it answers with a value or throws CallFailed. A fake
 * desktop stands behind the dialog and folder operations; the fixture registers it before each
 * test and removes it afterwards, and the tests set its answers and read back what it was handed.
 * The operations on files run against a temporary folder, and some tests pass the answer of one
 * operation on to the next. The last test goes through dispatch_text, where arguments and answer
 * are JSON text.
 */
#include "app/bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "app/json_codec.hpp"
#include "support/temp_dir.hpp"

namespace korvane::app {
namespace {

using korvane::testing::TempDir;

// Stands in for the main window: answers the dialogs and records what the shell was handed.
class FakeDesktop : public Desktop {
 public:
  // Empty optional: the dialog was cancelled. An empty list is an answer without a path.
  // select_folder has to give null for both.
  std::optional<std::vector<std::string>> folder_answer;
  std::vector<std::string> files_answer;
  std::string last_filter;
  std::vector<std::string> shown;
  bool refuse = false;

  std::optional<std::vector<std::string>> choose_folder() override { return folder_answer; }
  std::vector<std::string> choose_files(const std::string& filter) override {
    last_filter = filter;
    return files_answer;
  }
  void show_folder(const std::string& folder) override {
    // Thrown before the folder is recorded, and not as a CallFailed: dispatch has to turn it into
    // one, which OpenFolder checks.
    if (refuse) throw std::runtime_error("kabuk reddetti");
    shown.push_back(folder);
  }
};

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override { set_desktop(&desktop_); }
  // set_desktop was given the address of a member of this fixture, so it must be cleared before
  // the fixture is destroyed, or later calls would reach a dead object.
  void TearDown() override { set_desktop(nullptr); }
  FakeDesktop desktop_;
};

TEST_F(Bridge, OffersExactlyTheSevenOperations) {
  TempDir dir;
  struct Case {
    const char* op;
    json args;
  };
  const std::vector<Case> offered = {
      {"select_folder", json::array()},
      {"select_files", json::array()},
      {"list_folder", json::array({dir.path()})},
      {"list_folder", json::array({dir.path(), true})},
      {"list_files", json::array({json::array()})},
      {"preview_rename", json::array({json::array(), nullptr})},
      {"apply_rename", json::array({json::array()})},
      {"open_folder", json::array({""})},
  };
  for (const auto& c : offered) {
    SCOPED_TRACE(c.op);
    // Only that the call is accepted is checked here, not its value: open_folder with "" is
    // accepted although it answers false.
    EXPECT_NO_THROW(dispatch(c.op, c.args));
  }
  // Names must match exactly: another case, a trailing space or a leading underscore makes an
  // unknown operation.
  for (const char* op : {"_apply_rules", "apply_rules", "Api", "", "LIST_FOLDER", "list_folder "}) {
    SCOPED_TRACE(op);
    EXPECT_THROW(dispatch(op, json::array({"x", 0, nullptr})), CallFailed);
  }
}

TEST_F(Bridge, ArgumentCountsAreChecked) {
  struct Case {
    const char* op;
    json args;
  };
  // list_folder takes one or two arguments, so it is tried with none and with three.
  const std::vector<Case> wrong = {
      {"select_folder", json::array({1})},
      {"list_folder", json::array()},
      {"list_folder", json::array({".", false, 1})},
      {"list_files", json::array()},
      {"preview_rename", json::array({json::array()})},
      {"preview_rename", json::array({json::array(), nullptr, nullptr})},
      {"apply_rename", json::array({json::array(), 1})},
      {"open_folder", json::array()},
      {"list_files", json::object()},  // arguments must come as a list
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.op + c.args.dump());
    EXPECT_THROW(dispatch(c.op, c.args), CallFailed);
  }
}

// The details of files: an operation beside the seven, which answer as they did.
TEST_F(Bridge, ReadDetailsIsOfferedBesideTheSeven) {
  TempDir dir;
  dir.write("a.txt", "x");
  const json files = dispatch("list_folder", json::array({dir.path()}))["files"];
  const json one = dispatch("read_details", json::array({files}));
  ASSERT_EQ(one["success"], true) << one.dump();
  ASSERT_EQ(one["details"].size(), 1u);
  EXPECT_TRUE(one["details"][0].contains("modified"));
  const json times = dispatch("read_details", json::array({files, json::array({"file"})}));
  EXPECT_EQ(times["details"][0]["modified"], one["details"][0]["modified"]);
  // A value that the second argument does not know is answered with success false, while a wrong
  // number of arguments, tried next, throws.
  EXPECT_EQ(dispatch("read_details", json::array({files, json::array({"x"})}))["success"], false);
  for (const json& args : {json::array(), json::array({files, nullptr, 1})}) {
    SCOPED_TRACE(args.dump());
    EXPECT_THROW(dispatch("read_details", args), CallFailed);
  }
}

TEST_F(Bridge, AFailedCallLeavesNothingBehind) {
  TempDir dir;
  dir.write("a.txt");
  // Two calls fail on the type of their arguments, one on the path and one inside the list. The
  // listing after them must still work and find the one file.
  EXPECT_THROW(dispatch("list_folder", json::array({42})), CallFailed);
  EXPECT_THROW(dispatch("list_files", json::array({json::array({1})})), CallFailed);
  const json listed = dispatch("list_folder", json::array({dir.path()}));
  ASSERT_EQ(listed["success"], true);
  EXPECT_EQ(listed["files"].size(), 1u);
}

TEST_F(Bridge, ListingPreviewAndApplyChainWithoutReshaping) {
  TempDir dir;
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  const json listed = dispatch("list_folder", json::array({dir.path()}));
  // The inner braces are pairs that start with a text, so json makes one object of them,
  // {"case":"upper","new_ext":"md"}. The results then go to apply_rename just as they came.
  const json preview = dispatch(
      "preview_rename", json::array({listed["files"], {{"case", "upper"}, {"new_ext", "md"}}}));
  ASSERT_EQ(preview["success"], true) << preview.dump();
  const json applied = dispatch("apply_rename", json::array({preview["results"]}));
  // Compared as text, which fixes the order of the keys as well as their values.
  EXPECT_EQ(
      applied.dump(),
      R"({"success":true,"renamed":2,"errors":[],"message":"2 dosya yeniden adlandırıldı."})");
  // Listed again from the disk, so the test does not rely on the count that apply_rename reports.
  const json relisted = dispatch("list_folder", json::array({dir.path()}));
  ASSERT_EQ(relisted["files"].size(), 2u);
  EXPECT_EQ(relisted["files"][0]["name"], "A.md");
  EXPECT_EQ(relisted["files"][1]["name"], "B.md");
}

TEST_F(Bridge, DialogsAnswerThroughTheMainWindow) {
  EXPECT_EQ(dispatch("select_folder", json::array()), nullptr);  // cancelled
  desktop_.folder_answer = std::vector<std::string>{};
  EXPECT_EQ(dispatch("select_folder", json::array()), nullptr);  // an answer without a path
  desktop_.folder_answer = std::vector<std::string>{"/a/b/", "/c"};
  EXPECT_EQ(dispatch("select_folder", json::array()), "/a/b/");  // the first, unchanged

  EXPECT_EQ(dispatch("select_files", json::array()), json::array());
  EXPECT_EQ(desktop_.last_filter, "Tüm Dosyalar (*.*)");
  // Deliberately out of order: the answer must keep the dialog's order and not sort it.
  desktop_.files_answer = {"/x/3", "/x/1", "/x/2"};
  EXPECT_EQ(dispatch("select_files", json::array()), json::array({"/x/3", "/x/1", "/x/2"}));
}

// Uses no fixture, so no fake desktop is registered; clearing it here keeps the test independent
// of what ran before.
TEST(BridgeWithoutWindow, DialogsAreFailedCalls) {
  set_desktop(nullptr);
  EXPECT_THROW(dispatch("select_folder", json::array()), CallFailed);
  EXPECT_THROW(dispatch("select_files", json::array()), CallFailed);
}

TEST_F(Bridge, OpenFolder) {
  TempDir dir;
  const std::string file = dir.write("run.sh", "#!/bin/sh\n");
#ifndef _WIN32
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
#endif
  struct Case {
    const char* what;
    json path;
    bool result;
    std::string shown;  // what the shell was handed, "" for nothing
  };
  // The length 6 keeps the NUL and the x in the text. Without it the text would end at /tmp, a
  // folder that may well exist, and the case would test something else.
  const std::vector<Case> cases = {
      {"null", nullptr, false, ""},
      {"empty text", "", false, ""},
      {"nothing there", dir / "missing", false, ""},
      {"dangling link (or, without links, nothing there)", dir / "dangling", false, ""},
      {"NUL character", std::string("/tmp\0x", 6), false, ""},
      {"a folder, unchanged", dir.path() + "/", true, dir.path() + "/"},
      {"a file shows the folder holding it", file, true, dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake is shared by all the cases, so the record of the one before has to go first.
    desktop_.shown.clear();
    EXPECT_EQ(dispatch("open_folder", json::array({c.path})), c.result);
    if (c.shown.empty())
      EXPECT_TRUE(desktop_.shown.empty());
    else
      EXPECT_EQ(desktop_.shown, std::vector<std::string>{c.shown});
  }
  desktop_.refuse = true;
  EXPECT_THROW(dispatch("open_folder", json::array({dir.path()})), CallFailed);
  // A number is a failed call, unlike null, which the cases above answer with false.
  EXPECT_THROW(dispatch("open_folder", json::array({5})), CallFailed);
}

TEST_F(Bridge, TextCallsCarryUndecodableNames) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX names only: Windows names are UTF-16 (their lone surrogates follow with "
                  "the Windows file system)";
#else
  TempDir dir;
  dir.write("caf\xE9.txt", "x");
  const std::string args = dump_json(json::array({dir.path()}));
  const std::string answer = dispatch_text("list_folder", args);
  EXPECT_NE(answer.find("caf\\udce9.txt"), std::string::npos) << answer;
  EXPECT_THROW(dispatch_text("list_folder", "[1,"), CallFailed);
#endif
}

}  // namespace
}  // namespace korvane::app
