// The platform file system on real temporary trees: the existence test, the canonical form, the
// same-file test, the one-level listing, and renames by path and relative to open folders.
#include "fs/fs.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs/deep_tree.hpp"
#include "fs/rename_no_replace.hpp"
#include "support/fault_fs.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace korvane::fs {
namespace {

using korvane::testing::fs_path;
using korvane::testing::TempDir;
using korvane::testing::utf8_of;

#ifdef _WIN32
constexpr bool windows = true;
// What Wine cannot show (its links report success and make nothing), said once for every skip.
constexpr const char* no_links =
    "the link fixtures are made on POSIX systems only (Wine makes no symbolic links: "
    "CreateSymbolicLinkW does nothing)";
#else
constexpr bool windows = false;
#endif

std::string real(const std::string& p) {
  return utf8_of(std::filesystem::canonical(fs_path(p)));
}

// `rel` (written with "/") below `dir`, in the system's form.
std::string under(const std::string& dir, std::string rel) {
  if (windows)
    for (char& c : rel)
      if (c == '/') c = '\\';
  return dir + (windows ? "\\" : "/") + rel;
}

#ifndef _WIN32
void link(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}
#endif

// One tree with every kind of entry the tests ask about.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    t.write("f", "12345");
    t.write("d/inner.txt", "x");
    std::filesystem::create_hard_link(fs_path(t / "f"), fs_path(t / "hard"));
    root = real(t.path());
#ifndef _WIN32
    link("f", t / "lf");
    link("d", t / "ld");
    link("gone/x", t / "dl");
    link("l2", t / "l1");
    link("l1", t / "l2");
    link("self", t / "self");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
#endif
  }
  TempDir t;
  std::string root;  // the temporary folder's canonical form
};

TEST_F(Tree, StatusOutcomes) {
  struct Case {
    std::string what, path;
    Kind kind;
    std::uint64_t size = 0;
  };
  std::vector<Case> cases = {
      {"file", t / "f", Kind::regular, 5},
      {"folder", t / "d", Kind::directory},
      {"missing", t / "nope", Kind::missing},
      {"under a missing folder", t / "nope/x", Kind::missing},
      {"under a file", t / "f/x", Kind::missing},
      {"NUL character", t / std::string("f\0x", 3), Kind::missing},
      {"NUL after an existing file", t / "f" + std::string(1, '\0'), Kind::missing},
      {"name too long", t / std::string(300, 'n'), Kind::missing},
      {"empty text", "", Kind::missing},
  };
  if (windows) {
    // Text that is no Windows name at all names nothing: never a file found by a stand-in
    // character. "f" followed by a byte that does not decode, and by a surrogate pair written
    // as two three-byte surrogates (the pair's only form is its four-byte sequence).
    t.write("f\xef\xbf\xbd", "stand-in");  // "f" and U+FFFD, which a stand-in would find
    t.write("f\xf0\x9f\x98\x80", "pair");  // "f" and the pair, which a second spelling would
    cases.push_back({"a byte that does not decode", t / "f\xff", Kind::missing});
    cases.push_back(
        {"a pair spelled as two surrogates", t / "f\xed\xa0\xbd\xed\xb8\x80", Kind::missing});
  } else {
    cases.push_back({"fifo", t / "fifo", Kind::other});
    cases.push_back({"link to file, its target's size", t / "lf", Kind::regular, 5});
    cases.push_back({"link to folder", t / "ld", Kind::directory});
    cases.push_back({"through a link to a folder", t / "ld/inner.txt", Kind::regular, 1});
    cases.push_back({"file with a trailing separator", t / "f/", Kind::missing});
    cases.push_back({"dangling link", t / "dl", Kind::missing});
    cases.push_back({"loop of links", t / "l1", Kind::missing});
    cases.push_back({"under a loop", t / "l1/x", Kind::missing});
    cases.push_back({"link to itself", t / "self", Kind::missing});
  }
  for (const auto& c : cases) {
    const Status s = native().status(c.path);
    EXPECT_EQ(s.kind, c.kind) << c.what;
    if (c.kind == Kind::regular) {
      EXPECT_EQ(s.size, c.size) << c.what;
    }
    EXPECT_EQ(native().exists(c.path), c.kind != Kind::missing) << c.what;
    if (c.kind == Kind::missing) {
      EXPECT_EQ(s.size + s.device + s.file_number, 0u) << c.what;
    }
  }
}

TEST_F(Tree, StatusOfAHardLinkIsTheSameFile) {
  const Status a = native().status(t / "f"), b = native().status(t / "hard");
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.file_number, b.file_number);
}

TEST_F(Tree, RefusedAccessIsAFailureNamingThePath) {
  t.write("locked/secret.txt", "s");
  const std::string p = t / "locked/secret.txt";
#ifdef _WIN32
  std::string why;
  if (!korvane::testing::refusals_shown(why)) GTEST_SKIP() << why;
  const korvane::testing::HostClosed closed(t / "locked", 0);
  ASSERT_TRUE(closed.ok());
#else
  using korvane::testing::Unprivileged;
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
#endif
  try {
    native().status(p);
    ADD_FAILURE() << "no failure";
  } catch (const FsError& e) {
    EXPECT_EQ(e.code(), EACCES);
    EXPECT_EQ(e.path(), p);
    EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
  }
  EXPECT_THROW(native().list_directory(t / "locked", [](const DirEntry&) {}), FsError);
}

TEST_F(Tree, CanonicalForm) {
  struct Case {
    std::string what, path, expected;
  };
#ifdef _WIN32
  // The system applies "." and ".." to the text first, the missing part included.
  const std::vector<Case> cases = {
      {"plain", t / "f", root + "\\f"},
      {"dot and dot-dot", t / "d/./../f", root + "\\f"},
      {"runs of separators", t / "d//inner.txt", root + "\\d\\inner.txt"},
      {"forward separators", t.path() + "/d/inner.txt", root + "\\d\\inner.txt"},
      {"missing tail kept", t / "nope/a/b", root + "\\nope\\a\\b"},
      {"missing tail, dot-dot applied", t / "nope/a/../b", root + "\\nope\\b"},
      {"missing from the drive's root on", root.substr(0, 2) + "\\korvane-missing-folder\\a\\b",
       root.substr(0, 2) + "\\korvane-missing-folder\\a\\b"},
      {"letter case as stored", t / "D/INNER.txt", root + "\\d\\inner.txt"},
      {"NUL kept as written", t / std::string("a\0b", 3), t / std::string("a\0b", 3)},
      {"bytes that name nothing kept", t / "a\xff", t / "a\xff"},
  };
#else
  const std::vector<Case> cases = {
      {"plain", t / "f", root + "/f"},
      {"dot and dot-dot", t / "d/./../f", root + "/f"},
      {"runs of separators", t / "d//inner.txt", root + "/d/inner.txt"},
      {"link to file followed", t / "lf", root + "/f"},
      {"link to folder followed", t / "ld/inner.txt", root + "/d/inner.txt"},
      {"dot-dot after a link is the target's parent", t / "ld/../f", root + "/f"},
      {"missing tail kept", t / "nope/a/../b", root + "/nope/a/../b"},
      {"missing name under a link", t / "ld/new.txt", root + "/d/new.txt"},
      {"dangling link followed to its text", t / "dl", root + "/gone/x"},
      {"under a file kept as written", t / "f/x/..", root + "/f/x/.."},
      {"NUL kept as written", t / std::string("a\0b", 3), root + "/" + std::string("a\0b", 3)},
      {"root", "/", "/"},
      {"above the root", "/..", "/"},
  };
#endif
  for (const auto& c : cases) EXPECT_EQ(native().canonical(c.path), c.expected) << c.what;
}

TEST_F(Tree, CanonicalOfARelativePathUsesTheWorkingDirectory) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(fs_path(t.path()));
  const std::string a = native().canonical(windows ? "f" : "lf"), b = native().canonical("nope/x"),
                    c = native().canonical(""), d = native().canonical(".");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(a, under(root, "f"));
  EXPECT_EQ(b, under(root, "nope/x"));
  EXPECT_EQ(c, root);
  EXPECT_EQ(d, root);
}

TEST_F(Tree, CanonicalThroughALoopFails) {
#ifdef _WIN32
  GTEST_SKIP() << no_links;
#endif
  for (const std::string& p : {t / "l1", t / "l1/x", t / "self"}) {
    try {
      native().canonical(p);
      ADD_FAILURE() << p;
    } catch (const FsError& e) {
      EXPECT_EQ(e.code(), ELOOP) << p;
    }
  }
}

TEST_F(Tree, SameFile) {
  struct Case {
    std::string what, a, b;
    bool same;
  };
  std::vector<Case> cases = {
      {"one path", t / "f", t / "f", true},
      {"two spellings", t / "f", t / "d/../f", true},
      {"a hard link is another path", t / "hard", t / "f", false},
      {"two files", t / "f", t / "d/inner.txt", false},
      {"two missing paths that are written alike", t / "nope", t / "./nope", true},
  };
  if (windows) {
    cases.push_back({"case differs: one name on Windows", t / "F", t / "f", true});
  } else {
    cases.push_back({"a link and its target", t / "lf", t / "f", true});
    cases.push_back({"case differs, the other form missing", t / "F", t / "f", false});
  }
  for (const auto& c : cases) EXPECT_EQ(same_file(native(), c.a, c.b), c.same) << c.what;
}

TEST_F(Tree, SameFileCaseDiffersOnACaseSensitiveFileSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in letter case are one name on Windows";
#endif
  t.write("F", "other");
  EXPECT_FALSE(same_file(native(), t / "F", t / "f"));
}

// A file system that ignores letter case, mounted here: both forms lead to one entry.
TEST(SameFile, CaseOnlyDifferenceDecidedByDeviceAndFileNumber) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows letter case never tells two names apart: the names alone decide";
#endif
  struct Case {
    std::string what;
    std::uint64_t other_device, other_number;
    bool same;
  };
  const std::vector<Case> cases = {
      {"same device and number", 7, 42, true},
      {"another file number", 7, 43, false},
      {"another device", 8, 42, false},
  };
  for (const auto& c : cases) {
    korvane::testing::FaultFs f;
    f.on_canonical = [](const std::string& p, std::string* out) {
      *out = p;
      return true;
    };
    f.on_status = [&c](const std::string& p, Status* out) {
      out->kind = Kind::regular;
      out->device = p == "/m/Photo.JPG" ? 7 : c.other_device;
      out->file_number = p == "/m/Photo.JPG" ? 42 : c.other_number;
      return true;
    };
    EXPECT_EQ(same_file(f, "/m/Photo.JPG", "/m/photo.jpg"), c.same) << c.what;
  }
}

TEST_F(Tree, ListDirectoryGivesNamesAndTypesWithoutDotEntries) {
  std::map<std::string, EntryType> seen;
  native().list_directory(t.path(), [&](const DirEntry& e) { seen[e.name] = e.type; });
  std::map<std::string, EntryType> expected = {
      {"f", EntryType::regular}, {"hard", EntryType::regular}, {"d", EntryType::directory}};
  if (!windows) {
    for (const char* l : {"lf", "ld", "dl", "l1", "l2", "self"}) expected[l] = EntryType::symlink;
    expected["fifo"] = EntryType::other;
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(Tree, ListDirectoryFailures) {
  struct Case {
    std::string what, path;
    int code;
  };
  std::vector<Case> cases = {
      {"missing", t / "nope", ENOENT},
      {"a file", t / "f", ENOTDIR},
  };
  if (!windows) cases.push_back({"a loop", t / "l1", ELOOP});
  for (const auto& c : cases) {
    try {
      native().list_directory(c.path, [](const DirEntry&) {});
      ADD_FAILURE() << c.what;
    } catch (const FsError& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_EQ(e.path(), c.path) << c.what;
    }
  }
}

TEST_F(Tree, OpenDirectoryAnswersRelativeToItself) {
  auto dir = native().open_directory(t.path());
  EXPECT_EQ(dir->status("f").size, 5u);
  EXPECT_EQ(dir->status("d").kind, Kind::directory);
  EXPECT_FALSE(dir->is_link("d"));
  EXPECT_FALSE(dir->is_link("nope"));
  std::vector<std::string> names;
  dir->open("d")->entries([&](const DirEntry& e) { names.push_back(e.name); });
  EXPECT_EQ(names, std::vector<std::string>{"inner.txt"});
  EXPECT_THROW(dir->open("nope"), FsError);
#ifndef _WIN32  // links: see no_links
  EXPECT_EQ(dir->status("lf").size, 5u);
  EXPECT_EQ(dir->status("ld").kind, Kind::directory);
  EXPECT_EQ(dir->status("dl").kind, Kind::missing);
  EXPECT_TRUE(dir->is_link("ld"));
  // A link is never entered as a folder.
  EXPECT_THROW(dir->open("ld"), FsError);
#endif
}

// The test double's Directory goes back to its path-based calls, so injected faults reach a walk.
TEST_F(Tree, DefaultDirectoryGoesThroughThePathCalls) {
  korvane::testing::FaultFs f;
  std::vector<std::string> statted;
  f.on_status = [&](const std::string& p, Status*) {
    statted.push_back(p);
    return false;
  };
  auto dir = f.open_directory(t.path());
  EXPECT_EQ(dir->status("f").size, 5u);
  auto sub = dir->open("d");
  sub->entries([](const DirEntry&) {});
  EXPECT_EQ(f.list_calls, 1);
  EXPECT_EQ(statted, std::vector<std::string>{t / "f"});
}

// Paths longer than the kernel takes at once still get true answers.
TEST(LongPaths, StatusAndListingBeyondThePathLimit) {
  TempDir t;
  const std::string deep = korvane::testing::make_deep_tree(
      t.path(), korvane::testing::deep_tree_depth, "abc", "leaf.txt", 9);
  ASSERT_GT(deep.size(), korvane::testing::path_limit);
  const Status s = native().status(under(deep, "leaf.txt"));
  EXPECT_EQ(s.kind, Kind::regular);
  EXPECT_EQ(s.size, 9u);
  EXPECT_EQ(native().status(under(deep, "none")).kind, Kind::missing);
  std::vector<std::string> names;
  native().list_directory(deep, [&](const DirEntry& e) { names.push_back(e.name); });
  EXPECT_EQ(names, std::vector<std::string>{"leaf.txt"});
  korvane::testing::remove_deep_tree(t.path(), "abc");
}

// The usual refusals of the system come in our own words, the rest in the system's.
TEST(RenameRefusals, UsualErrorsInTurkish) {
  TempDir t;
  t.write("a", "a");
  t.write("b", "b");
  t.write("ro/c", "c");
#ifndef _WIN32
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((t / "ro").c_str(), 0555), 0);
#endif
  struct Case {
    const char* what;
    std::string from, to;
    int code;
    const char* text;
    bool unprivileged = false;
  };
  std::vector<Case> cases = {
      {"name taken", t / "a", t / "b", EEXIST, "bu ad zaten kullanılıyor"},
      {"not found", t / "none", t / "x", ENOENT, "dosya ya da klasör bulunamadı"},
  };
  if (windows) {
    cases.push_back({"no Windows name", t / "a", t / "b\xff", EINVAL, "ad ya da işlem geçersiz"});
  } else {
    // Wine takes a 300-unit name and a folder moved into itself without a word, and refuses
    // no access.
    cases.push_back(
        {"name too long", t / "a", t / std::string(300, 'n'), ENAMETOOLONG, "ad çok uzun"});
    cases.push_back(
        {"folder into itself", t / "ro", t / "ro/sub", EINVAL, "ad ya da işlem geçersiz"});
    // As a user who may not write in the folder, the kernel's answer stands all the same (no
    // placeholder is tried inside the folder, whose refusal would come instead).
    cases.push_back({"folder into itself, as a user", t / "ro", t / "ro/sub", EINVAL,
                     "ad ya da işlem geçersiz", true});
    cases.push_back({"access refused", t / "ro/c", t / "ro/d", EACCES, "erişim reddedildi", true});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#ifndef _WIN32
    std::optional<korvane::testing::Unprivileged> nobody;
    if (c.unprivileged) {
      nobody.emplace();
      if (!nobody->ok()) continue;
    }
#endif
    try {
      native().rename_no_replace(c.from, c.to);
      ADD_FAILURE() << "the rename was not refused";
    } catch (const FsError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(std::string(e.what()), "Yeniden adlandırılamadı (" + std::string(c.text) +
                                           "; yeni ad: " + c.to + "): " + c.from);
    }
  }
  EXPECT_EQ(error_text(EIO), "Input/output error");
#ifndef _WIN32
  ::chmod((t / "ro").c_str(), 0755);
#endif
}

// Through a handle, a folder moved or replaced by a link after it was opened is still the folder
// renamed in; deep folders are reached without the limit on the length of a path.
TEST(DirectoryRenames, StayWithTheFolderOpened) {
  TempDir t;
  t.write("d/a", "a");
  t.write("other/a", "other");
  auto d = native().open_to_rename(t / "d");
#ifdef _WIN32
  // Windows renames by path (see windows_fs.cpp), and Wine makes no links: the folder stays
  // where it is and only the renames inside it are tried.
  std::cout << "note: the folder moved and replaced by a link is not tried: " << no_links << "\n";
  const std::string home = "d";
#else
  const std::string home = "moved";
  ASSERT_EQ(::rename((t / "d").c_str(), (t / "moved").c_str()), 0);
  ASSERT_EQ(::symlink((t / "other").c_str(), (t / "d").c_str()), 0);
#endif
  d->rename_no_replace("a", *d, "b");
  EXPECT_EQ(native().status(t / (home + "/b")).kind, Kind::regular);
  EXPECT_EQ(native().status(t / "other/a").kind, Kind::regular);
  EXPECT_EQ(native().status(t / "other/b").kind, Kind::missing);
  EXPECT_EQ(d->status("b").kind, Kind::regular);

  // Into a folder made for it and out again; a taken name is refused.
  d->make_directory("box");
  EXPECT_THROW(d->make_directory("box"), FsError);
  auto box = d->open("box");
  d->rename_no_replace("b", *box, "b");
  EXPECT_EQ(native().status(t / (home + "/box/b")).kind, Kind::regular);
  t.write(home + "/c", "c");
  try {
    box->rename_no_replace("b", *d, "c");
    ADD_FAILURE() << "c was replaced";
  } catch (const FsError& e) {
    EXPECT_EQ(e.code(), EEXIST);
  }
  box->rename_no_replace("b", *d, "b");
  EXPECT_THROW(d->remove_directory("none"), FsError);
  d->remove_directory("box");
  EXPECT_EQ(native().status(t / (home + "/box")).kind, Kind::missing);
}

TEST(DirectoryRenames, DeeperThanThePathLimit) {
  TempDir t;
  const std::string deep = korvane::testing::make_deep_tree(
      t.path(), korvane::testing::deep_tree_depth, "abc", "leaf.txt");
  ASSERT_GT(deep.size(), korvane::testing::path_limit);
  auto d = native().open_to_rename(deep);
  d->rename_no_replace("leaf.txt", *d, "moved.txt");
  EXPECT_EQ(native().status(under(deep, "moved.txt")).kind, Kind::regular);
#ifdef _WIN32
  // And by path, the way every rename goes on Windows: the long-path form lifts MAX_PATH.
  native().rename_no_replace(under(deep, "moved.txt"), under(deep, "back.txt"));
  EXPECT_EQ(native().status(under(deep, "back.txt")).kind, Kind::regular);
#endif
  d.reset();
  korvane::testing::remove_deep_tree(t.path(), "abc");
}

// A folder that may be entered and written but not listed is still opened to rename in.
TEST(DirectoryRenames, FolderWithoutReadPermission) {
#ifdef _WIN32
  std::string why;
  if (!korvane::testing::refusals_shown(why)) GTEST_SKIP() << why;
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "Wine refuses a rename in a folder it may not list (it reads the folder to "
                    "match letter case); NTFS renames there";
  TempDir t;
  t.write("w/a", "a");
  const korvane::testing::HostClosed closed(t / "w", 0333);
  ASSERT_TRUE(closed.ok());
  auto d = native().open_to_rename(t / "w");
  d->rename_no_replace("a", *d, "b");
  EXPECT_EQ(d->status("b").kind, Kind::regular);
  EXPECT_THROW(d->entries([](const DirEntry&) {}), FsError);
#else
  TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  t.write("w/a", "a");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((t / "w").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((t / "w/a").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod((t / "w").c_str(), 0333), 0);
  korvane::testing::Unprivileged nobody;
  if (!nobody.ok()) GTEST_SKIP() << "root could not become another user";
  auto d = native().open_to_rename(t / "w");
  d->rename_no_replace("a", *d, "b");
  EXPECT_EQ(d->status("b").kind, Kind::regular);
  EXPECT_THROW(d->entries([](const DirEntry&) {}), FsError);
#endif
}

}  // namespace
}  // namespace korvane::fs
