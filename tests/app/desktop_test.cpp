// The operations that reach the desktop (the two dialogs and opening a folder), through the page's
// own road (the dispatcher) with the main window's services replaced by a recording stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "app/desktop.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace korvane::app {
namespace {

using json = nlohmann::ordered_json;

// The fake returns preset dialog answers and records what it is asked. A test presets it, sends a
// JSON request through dispatch_text, then checks the JSON answer and, where it matters, the
// recorded calls, which show whether the desktop was reached and with what text.
struct FakeDesktop : Desktop {
  // Two ways of having no path: nullopt for a cancelled dialog, an empty list for one that
  // answered without a path. Both must reach the page as null.
  std::optional<std::vector<std::string>> folder_answer;
  std::vector<std::string> files_answer;
  std::vector<std::string> filters;
  std::vector<std::string> shown;
  // When set, show_folder throws before it records, so a refused folder never appears in `shown`.
  bool refuse = false;

  std::optional<std::vector<std::string>> choose_folder() override { return folder_answer; }
  std::vector<std::string> choose_files(const std::string& filter) override {
    filters.push_back(filter);
    return files_answer;
  }
  void show_folder(const std::string& folder) override {
    if (refuse) throw std::runtime_error("no opener");
    shown.push_back(folder);
  }
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { set_desktop(&fake); }
  // The registered pointer is to a member of the fixture, so it is cleared before the fixture is
  // destroyed; otherwise it would dangle into the next test.
  void TearDown() override { set_desktop(nullptr); }
  // Passes a CallFailed on to the caller, so the tests that expect one call dispatch_text
  // directly.
  json call(const std::string& op, const json& args) {
    return json::parse(dispatch_text(op, args.dump()));
  }
  FakeDesktop fake;
};

struct FolderCase {
  const char* name;
  std::optional<std::vector<std::string>> answer;
  json expected;
};

class SelectFolderTest : public DesktopTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SelectFolderTest, GivesTheFirstPathOrNull) {
  fake.folder_answer = GetParam().answer;
  EXPECT_EQ(call("select_folder", json::array()), GetParam().expected);
}

// "/home/a b/./ğ/" holds a space, a "." part, a non-ASCII letter and a trailing slash: normalising
// the path would change the text and fail the case.
INSTANTIATE_TEST_SUITE_P(
    Answers, SelectFolderTest,
    ::testing::Values(FolderCase{"Cancelled", std::nullopt, nullptr},
                      FolderCase{"NoPath", std::vector<std::string>{}, nullptr},
                      FolderCase{"OnePathUnchanged", std::vector<std::string>{"/home/a b/./ğ/"},
                                 "/home/a b/./ğ/"},
                      FolderCase{"FirstOfMany", std::vector<std::string>{"/x", "/y"}, "/x"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilesCase {
  const char* name;
  std::vector<std::string> answer;
};

class SelectFilesTest : public DesktopTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(SelectFilesTest, GivesThePathsInTheDialogsOrderUnderTheOneFilter) {
  fake.files_answer = GetParam().answer;
  const json result = call("select_files", json::array());
  // A cancelled dialog gives [] here, not null as select_folder does.
  ASSERT_TRUE(result.is_array());
  EXPECT_EQ(result, json(GetParam().answer));
  // Comparing the whole list also proves that the dialog was opened exactly once.
  EXPECT_EQ(fake.filters, std::vector<std::string>{"Tüm Dosyalar (*.*)"});
}

INSTANTIATE_TEST_SUITE_P(Answers, SelectFilesTest,
                         ::testing::Values(FilesCase{"CancelledIsAnEmptyList", {}},
                                           FilesCase{"ThreeInOrder",
                                                     {"/d/c.txt", "/d/README", "/e/a ı.txt"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogsWithoutWindow, AreFailedCalls) {
  // No fixture here, so the test clears the desktop itself and does not depend on which test ran
  // before.
  set_desktop(nullptr);
  EXPECT_THROW(dispatch_text("select_folder", "[]"), CallFailed);
  EXPECT_THROW(dispatch_text("select_files", "[]"), CallFailed);
}

// open_folder with nothing at the path: false, and the desktop is not asked.
TEST_F(DesktopTest, NothingThereIsFalseAndOpensNothing) {
  testing::TempDir dir;
  const std::string file = dir.write("file.txt");
  // The NUL case gives its length, 2, because a plain literal would end at the NUL. A path cut
  // there would name the existing folder and answer true. The 300-byte name and the 5000 slashes
  // exceed usual system limits, so the lookup may fail with an error other than "not found"; that
  // too must be false.
  std::vector<std::pair<const char*, json>> cases = {
      {"null", nullptr},
      {"empty", ""},
      {"missing", dir / "missing"},
      {"below a file", file + "/x"},
      {"NUL inside", dir.path() + std::string("\0x", 2)},
      {"name too long", dir / std::string(300, 'a')},
      {"path too long", dir.path() + std::string(5000, '/') + "x"},
  };
#ifdef _WIN32
  std::cout << "note: the link cases left out: Wine creates no links\n";
#else
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  // A link to itself: resolving it fails with an error, while the dangling link resolves to a
  // missing target.
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  cases.push_back({"dangling link", dir / "dangling"});
  cases.push_back({"link loop", dir / "loop"});
#endif
  for (const auto& [name, path] : cases) {
    EXPECT_EQ(call("open_folder", json::array({path})), false) << name;
  }
  // `shown` is not cleared between cases, so this one check covers them all.
  EXPECT_TRUE(fake.shown.empty());
}

TEST_F(DesktopTest, UnreadableWayIsFalse) {
#ifdef _WIN32
  std::string why;
  if (!korvane::testing::refusals_shown(why)) GTEST_SKIP() << why;
#endif
  testing::TempDir dir;
  dir.write("closed/inner/x");
#ifdef _WIN32
  const korvane::testing::HostClosed closed(dir / "closed", 0);
  ASSERT_TRUE(closed.ok());
#else
  // inner exists, but without search permission on its parent it cannot be looked up; the answer
  // must be false, not an exception.
  std::filesystem::permissions(dir / "closed", std::filesystem::perms::none);
  korvane::testing::Unprivileged nobody;  // root passes every permission check
  // If root's rights remained, the folder would be found and the test would not exercise the
  // refusal.
  ASSERT_TRUE(nobody.ok());
#endif
  EXPECT_EQ(call("open_folder", json::array({dir / "closed/inner"})), false);
  EXPECT_TRUE(fake.shown.empty());
}

// Something there: true without waiting; a file is never launched, its folder is shown instead.
TEST_F(DesktopTest, ShowsTheFolderOrTheFolderHoldingTheFile) {
  testing::TempDir dir;
  dir.write("sub dir ı/a.txt");
  std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "sub dir ı", dir / "sub dir ı"},
      {dir / "sub dir ı/a.txt", dir / "sub dir ı"},
  };
#ifdef _WIN32
  std::cout << "note: the link case left out: Wine creates no links\n";
#else
  // The link itself is expected in `shown`, not the folder it resolves to.
  std::filesystem::create_directory_symlink(dir / "sub dir ı", dir / "link");
  cases.push_back({dir / "link", dir / "link"});
#endif
  for (const auto& [given, shown] : cases) {
    // Cleared for each case, so the comparison below proves exactly one folder was shown for this
    // path.
    fake.shown.clear();
    EXPECT_EQ(call("open_folder", json::array({given})), true) << given;
    EXPECT_EQ(fake.shown, std::vector<std::string>{shown}) << given;
  }
}

TEST_F(DesktopTest, RefusalIsAFailedCall) {
  testing::TempDir dir;
  fake.refuse = true;
  // The folder exists, so the request gets as far as show_folder, whose runtime_error must come
  // out as CallFailed.
  EXPECT_THROW(dispatch_text("open_folder", json::array({dir.path()}).dump()), CallFailed);
}

}  // namespace
}  // namespace korvane::app
