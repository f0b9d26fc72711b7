// apply_rename when the file system fails: a refused rename at every step of a batch (in phase
// 1, in phase 2, and again while the run recovers), existence tests that cannot be answered, and
// a name taken by someone else between the test and the rename. After each run no file is lost
// or replaced, every file is under its old, new or temporary name, and a temporary name is left
// only where the answer says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apply_support.hpp"
#include "rename/apply.hpp"
#include "support/temp_dir.hpp"  // on Windows with windows.h

namespace korvane::testing {
namespace {

using ::testing::StartsWith;

// These count and fault the steps of the plain two-phase run; apply_one_step_test faults the
// run with direct moves.
constexpr auto plain = rename::Moves::park_every_file;

// A swap, a rotation, a target held outside the list, a missing file and a name kept.
struct Batch {
  TempDir dir;
  json items = json::array();
  // old name -> (new name, position), for the files that exist and change
  std::map<std::string, std::pair<std::string, std::size_t>> moves;

  Batch() {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a", "b"},   {"b", "a"},    {"r1", "r2"}, {"r2", "r3"},
        {"r3", "r1"}, {"h", "held"}, {"m", "m2"},  {"u", "u"}};
    for (const auto& [from, to] : rows) {
      if (from != "m") dir.write(from, from);
      if (from != "m" && from != to) moves[from] = {to, items.size()};
      items.push_back({{"path", dir / from}, {"new", to}});
    }
    dir.write("held", "held");
  }
};

std::multiset<unsigned long long> inodes(const std::map<std::string, Entry>& snap) {
  std::multiset<unsigned long long> out;
  for (const auto& [name, e] : snap) out.insert(e.inode);
  return out;
}

// Checks what must hold after any run of the batch, and that the run stopped with an error.
void check_after_failure(const Batch& b, const std::map<std::string, Entry>& before,
                         const json& result, bool single_fault) {
  ASSERT_EQ(result["success"], false) << result.dump();
  ASSERT_TRUE(result.contains("error")) << result.dump();
  EXPECT_FALSE(result.contains("message"));
  auto after = snapshot(b.dir.path());
  // Nothing lost, nothing replaced: the same files, each once.
  EXPECT_EQ(inodes(after), inodes(before));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after["held"].content, "held");
  EXPECT_EQ(after["u"].content, "u");

  std::set<std::string> left_over;  // "Geçici adda kaldı: " texts
  const std::string stayed = "Geçici adda kaldı: ";
  for (const auto& e : result["errors"]) {
    std::string text = e.get<std::string>();
    if (text.rfind(stayed, 0) == 0) left_over.insert(text.substr(stayed.size()));
  }
  std::set<std::string> temp_names;
  int placed = 0;
  for (const auto& [name, entry] : after) {
    const std::string& who = entry.content;  // the file's first name
    if (name == who) continue;
    auto it = b.moves.find(who);
    ASSERT_NE(it, b.moves.end()) << name << " holds " << who;
    const auto& [new_name, position] = it->second;
    const std::string temp = ".__kv_" + std::to_string(position) + "__" + who;
    if (name == new_name) {
      ++placed;
    } else {
      ASSERT_EQ(name, temp) << who << " is under a name it should never have";
      temp_names.insert(name);
      if (single_fault) {
        EXPECT_TRUE(after.count(who)) << temp << " left though " << who << " is free";
      }
    }
  }
  EXPECT_EQ(temp_names, left_over) << result.dump();
  EXPECT_EQ(result["renamed"], placed);
}

int clean_renames() {
  Batch b;
  FaultFs fs;
  json r = rename::apply_rename(b.items, fs, {}, plain);
  EXPECT_EQ(r["renamed"], 5);
  EXPECT_EQ(r["errors"], json({"Bulunamadı: m", "Çakışma: held"}));
  return fs.rename_calls;
}

int clean_status_calls() {
  Batch b;
  FaultFs fs;
  rename::apply_rename(b.items, fs, {}, plain);
  return fs.status_calls;
}

// One refused rename at step N, and optionally a second one at step M while recovering (or at
// every step from M on).
struct Injection {
  int first;
  int second;  // 0: none
  bool every_after;
};

TEST(ApplyFaults, RefusedRenameAtEveryStep) {
  const int total = clean_renames();
  ASSERT_EQ(total, 12);  // six parked, five placed, one put back
  std::vector<Injection> plan;
  for (int n = 1; n <= total; ++n) {
    plan.push_back({n, 0, false});
    for (int m = n + 1; m <= n + 6; ++m) plan.push_back({n, m, false});
    plan.push_back({n, n + 1, true});
  }
  for (const auto& inj : plan) {
    SCOPED_TRACE("fault at rename " + std::to_string(inj.first) + ", then " +
                 std::to_string(inj.second) + (inj.every_after ? " and on" : ""));
    Batch b;
    auto before = snapshot(b.dir.path());
    FaultFs fs;
    fs.on_rename = [&](const std::string& from, const std::string&) {
      const int n = fs.rename_calls;
      if (n == inj.first || n == inj.second || (inj.every_after && n > inj.second))
        throw fs::FsError(EIO, from, "Yeniden adlandırılamadı (Input/output error)");
      return false;
    };
    json r = rename::apply_rename(b.items, fs, {}, plain);
    check_after_failure(b, before, r, inj.second == 0);
    EXPECT_THAT(r["error"].get<std::string>(), StartsWith("Yeniden adlandırılamadı"));
  }
}

TEST(ApplyFaults, UnansweredExistenceTestAtEveryStep) {
  const int total = clean_status_calls();
  ASSERT_EQ(total, 15);  // eight items, six parked entries, the folder's identity for the record
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("existence test " + std::to_string(n) + " fails");
    Batch b;
    auto before = snapshot(b.dir.path());
    FaultFs fs;
    fs.on_status = [&](const std::string& path, fs::Status*) {
      if (fs.status_calls == n) throw fs::FsError(EACCES, path, "Durum okunamadı");
      return false;
    };
    json r = rename::apply_rename(b.items, fs, {}, plain);
    check_after_failure(b, before, r, true);
    EXPECT_THAT(r["error"].get<std::string>(), StartsWith("Durum okunamadı"));
  }
}

// Another program takes the new name between the existence test and the rename: the rename is
// refused by the system and that program's file stays as it is.
TEST(ApplyFaults, NameTakenBetweenTestAndRename) {
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE("name taken before rename " + std::to_string(n));
    Batch b;
    FaultFs fs;
    std::string intruder;
    fs.on_rename = [&](const std::string&, const std::string& to) {
      if (fs.rename_calls == n) {
        intruder = last_name(to);
        b.dir.write(intruder, "intruder");
      }
      return false;
    };
    auto before = snapshot(b.dir.path());
    json r = rename::apply_rename(b.items, fs, {}, plain);
    auto after = snapshot(b.dir.path());
    ASSERT_EQ(after[intruder].content, "intruder");
    ASSERT_EQ(r["success"], false);
    // A new name taken before its placement is a held name: the file goes back and the run goes
    // on. Any other name taken ends the run with an error.
    const bool held = std::find(r["errors"].begin(), r["errors"].end(),
                                json("Çakışma: " + intruder)) != r["errors"].end();
    ASSERT_TRUE(r.contains("error") || held) << r.dump();
    if (n == 7) {
      EXPECT_TRUE(held) << r.dump();  // the first placement
    }
    // Every file of the batch is still there, under one of its names.
    auto without = after;
    without.erase(intruder);
    EXPECT_EQ(inodes(without), inodes(before));
  }
}

// After a failure the parked files go back the last first: a later item may lie under an earlier
// item's temporary name, or be the folder an earlier item lies in (by path, as on Windows, a file
// in a parked folder is out of reach until the folder is back).
TEST(ApplyFaults, RecoveryUndoesTheLastParkedFirst) {
  struct Order {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> items;  // path below the folder, new name
    std::map<std::string, std::string> top;                  // the folder afterwards
    std::map<std::string, std::string> sub;                  // sub/ afterwards, when present
  };
  const std::vector<Order> orders = {
      {"an item under an earlier item's temporary name",
       {"x", "z"},
       {{"x", "y"}, {".__kv_0__x", "w"}, {"z", "v"}},
       {{"x", "x"}, {"z", "z"}},
       {}},
      {"a folder renamed after a file inside it",
       {"sub/f", "z"},
       {{"sub/f", "g"}, {"sub", "sub2"}, {"z", "v"}},
       {{"sub", "<dir>"}, {"z", "z"}},
       {{"f", "sub/f"}}},
  };
  for (const auto& o : orders) {
    SCOPED_TRACE(o.name);
    TempDir dir;
    for (const auto& f : o.files) dir.write(f, f);
    json items = json::array();
    for (const auto& [path, new_name] : o.items)
      items.push_back({{"path", dir / path}, {"new", new_name}});
    FaultFs fs;
    // The last item cannot be parked: the run stops and recovers.
    fs.on_rename = [&](const std::string& from, const std::string&) {
      if (last_name(from) == "z") throw fs::FsError(EIO, from, "Yeniden adlandırılamadı (G/Ç)");
      return false;
    };
    json r = rename::apply_rename(items, fs, {}, plain);
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(r["errors"], json::array()) << r.dump();
    EXPECT_EQ(contents(dir.path()), o.top);
    if (!o.sub.empty()) {
      EXPECT_EQ(contents(dir / "sub"), o.sub);
    }
  }
}

// A run stopped in phase 2 frees, while it recovers, an old name that an earlier placement took,
// as phase 2 does: every file ends under its old name rather than a temporary one.
TEST(ApplyFaults, RecoveryMovesBackAPlacementHoldingAnOldName) {
  TempDir dir;
  for (const char* n : {"a", "b", "c"}) dir.write(n, n);
  const json items = json::array({{{"path", dir / "a"}, {"new", "b"}},
                                  {{"path", dir / "b"}, {"new", "c"}},
                                  {{"path", dir / "c"}, {"new", "d"}}});
  FaultFs fs;
  fs.on_rename = [&](const std::string& from, const std::string& to) {
    if (last_name(from) == ".__kv_1__b" && last_name(to) == "c")
      throw fs::FsError(EIO, from, "Yeniden adlandırılamadı (G/Ç)");
    return false;
  };
  const json r = rename::apply_rename(items, fs, {}, plain);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["renamed"], 0);
  EXPECT_EQ(r["errors"], json::array()) << r.dump();
  EXPECT_THAT(r["error"].get<std::string>(), StartsWith("Yeniden adlandırılamadı (G/Ç)"));
  EXPECT_THAT(r["error"].get<std::string>(), ::testing::HasSubstr("geri alındı: a."));
  EXPECT_EQ(contents(dir.path()),
            (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
}

// The real rename, refused by the system for a file made immutable: even root cannot rename it.
TEST(ApplyFaults, ImmutableFileRefusesRename) {
#ifdef _WIN32
  GTEST_SKIP() << "chattr +i is a Linux file attribute (on Windows the refusal tested is a file "
                  "held open by another program: HeldOpenFileRefusesRename)";
#else
  char pattern[] = "/var/tmp/korvane-immutable-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::system(("chattr -i '" + dir + "/b' 2>/dev/null").c_str());
      std::filesystem::remove_all(dir);
    }
  } cleanup{dir};
  for (const char* n : {"a", "b", "c"}) std::ofstream(dir + "/" + n) << n;
  if (std::system(("chattr +i '" + dir + "/b' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not supported here (needs root and a file system with "
                    "immutable files, such as ext4; tmpfs has none)";
  json items = json::array({{{"path", dir + "/a"}, {"new", "x"}},
                            {{"path", dir + "/b"}, {"new", "y"}},
                            {{"path", dir + "/c"}, {"new", "z"}}});
  json r = rename::apply_rename(items, fs::native());
  EXPECT_EQ(r["success"], false);
  EXPECT_THAT(r["error"].get<std::string>(), ::testing::HasSubstr("bu işleme izin verilmiyor"));
  EXPECT_EQ(r["errors"], json::array());
  EXPECT_EQ(contents(dir),
            (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
#endif
}

// The usual refusal on Windows: a file another program holds open without sharing. The run ends
// there, every file goes back, and the text says why in the user's words.
TEST(ApplyFaults, HeldOpenFileRefusesRename) {
#ifndef _WIN32
  GTEST_SKIP() << "share modes are Windows' own: POSIX systems rename open files";
#else
  TempDir dir;
  for (const char* n : {"a", "b", "c"}) dir.write(n, n);
  const std::wstring held = L"\\\\?\\" + fs_path(dir / "b").wstring();
  HANDLE h = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const json items = json::array({{{"path", dir / "a"}, {"new", "x"}},
                                  {{"path", dir / "b"}, {"new", "y"}},
                                  {{"path", dir / "c"}, {"new", "z"}}});
  const json r = rename::apply_rename(items, fs::native());
  ::CloseHandle(h);
  EXPECT_EQ(r["success"], false) << r.dump();
  EXPECT_EQ(r["renamed"], 0);
  EXPECT_THAT(r.value("error", ""),
              ::testing::HasSubstr("başka bir program tarafından kullanılıyor"));
  EXPECT_EQ(r["errors"], json::array());
  EXPECT_EQ(contents(dir.path()),
            (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
#endif
}

}  // namespace
}  // namespace korvane::testing
