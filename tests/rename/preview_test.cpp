#include "rename/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "listing/path.hpp"
#include "path/join.hpp"
#include "support/fault_fs.hpp"
#include "support/serial_fs.hpp"
#include "support/temp_dir.hpp"
#include "text/text.hpp"

namespace korvane::rename {
namespace {

using testing::FaultFs;
using testing::fs_path;
using testing::TempDir;

json record(const std::string& dir, const std::string& name) {
  return json{{"path", path::join_name(dir, name)}, {"name", name}, {"dir", dir}};
}

json records(const std::string& dir, const std::vector<std::string>& names) {
  json list = json::array();
  for (const auto& n : names) list.push_back(record(dir, n));
  return list;
}

// An item for the file at dir/old whose rules input is `name`: with no rules its new name is
// `name` itself, which lets a test give each row the new name it needs (swaps, rotations).
json renaming(const std::string& dir, const std::string& old, const std::string& name) {
  return json{{"path", path::join_name(dir, old)}, {"name", name}, {"dir", dir}};
}

struct Flags {
  std::vector<bool> changed;
  std::vector<bool> conflict;
};

Flags flags(const json& result) {
  Flags f;
  for (const auto& row : result["results"]) {
    f.changed.push_back(row["changed"].get<bool>());
    f.conflict.push_back(row["conflict"].get<bool>());
  }
  return f;
}

TEST(Preview, EmptyOrNullListAnswersWithoutReadingTheRules) {
  FaultFs fs;
  for (const json& files : {json(nullptr), json::array()}) {
    const json result = preview_rename(files, json::array({1}), fs);
    EXPECT_EQ(result.dump(), R"({"success":true,"results":[],"changed":0,"conflicts":0})");
  }
  EXPECT_EQ(fs.status_calls, 0);
}

// A find of megabytes is no rename rule: refused before it is compiled (which would take a
// thousand times its size), as a plain text and as a pattern alike.
TEST(Preview, FindPastTheBoundRefusedBeforeCompiling) {
  FaultFs fs;
  for (const bool regex : {false, true}) {
    SCOPED_TRACE(regex ? "regex" : "plain");
    const json rules = {{"find", std::string(64 * 1024 + 1, '(')}, {"regex", regex}};
    const json result = preview_rename(records(".", {"a.txt"}), rules, fs);
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["error"],
              "“Aranan” için ifade çok büyük: en fazla 65536 bayt olabilir, 65537 bayt verildi");
    // At the bound it is read as any other.
    const json at_bound = {{"find", std::string(64 * 1024, 'x')}, {"regex", regex}};
    const json read = preview_rename(records(".", {"a.txt"}), at_bound, fs);
    if (!regex) {
      EXPECT_EQ(read["success"], true) << read.dump();
    }
  }
}

TEST(Preview, RowShapeAndKeyOrder) {
  TempDir dir;
  dir.write("photo.JPG", "x");
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"photo.JPG"}), {{"case", "upper"}}, fs);
  const std::string p = dir / "photo.JPG";
  const std::string t = dir / "PHOTO.JPG";
  // The paths go in through the JSON library: pasted into the text, a Windows path's "\\" would
  // be an escape. The order of the keys is the text's own.
  json expected = json::parse(
      R"({"success":true,"results":[{"path":"","old":"photo.JPG","new":"PHOTO.JPG","changed":true,)"
      R"("conflict":false,"target":""}],"changed":1,"conflicts":0})");
  expected["results"][0]["path"] = p;
  expected["results"][0]["target"] = t;
  EXPECT_EQ(result.dump(), expected.dump());
}

// A folder the program may not write to refuses every rename in it: its changed rows say so, once
// the folder is asked, and the rows elsewhere and the unchanged ones do not.
TEST(Preview, AFolderThatCannotBeWrittenIsSaidOnItsRows) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows answers a folder's writability only by trying";
#else
  TempDir top;
  const std::string open_dir = top / "yazilir", closed = top / "salt";
  std::filesystem::create_directory(fs_path(open_dir));
  std::filesystem::create_directory(fs_path(closed));
  for (const std::string& d : {open_dir, closed})
    for (const char* n : {"a.txt", "b.txt"}) std::ofstream(fs_path(d + "/" + n)) << n;
  // Root passes the permissions: an immutable folder stands for a read-only one there.
  const bool root = ::geteuid() == 0;
  const std::string lock = "chattr +i '" + closed + "' 2>/dev/null";
  if (root && std::system(lock.c_str()) != 0)
    GTEST_SKIP() << "as root only an immutable folder refuses, and chattr +i failed here";
  if (!root)
    std::filesystem::permissions(
        fs_path(closed), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const json items =
      json::array({record(open_dir, "a.txt"), record(closed, "a.txt"), record(closed, "b.txt")});
  FaultFs fs;
  const json result = preview_rename(items, json{{"find", "a"}, {"replace", "c"}}, fs);
  if (root) {
    (void)std::system(("chattr -i '" + closed + "'").c_str());
  } else {
    std::filesystem::permissions(fs_path(closed), std::filesystem::perms::owner_all);
  }
  ASSERT_TRUE(result["success"].get<bool>()) << result.dump();
  const json& rows = result["results"];
  EXPECT_FALSE(rows[0].contains("note")) << rows[0].dump();
  EXPECT_EQ(rows[1].value("note", std::string()).rfind("Klasöre yazılamıyor", 0), 0u)
      << rows[1].dump();
  EXPECT_FALSE(rows[2].contains("note")) << "an unchanged row is not renamed: " << rows[2].dump();
  EXPECT_EQ(rows[1]["conflict"], false);
#endif
}

TEST(Preview, UnchangedNamesAreNeitherChangedNorConflicts) {
  TempDir dir;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) dir.write(n);
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"a.txt", "b.txt", "c.txt"}), nullptr, fs);
  EXPECT_EQ(result["changed"], 0);
  EXPECT_EQ(result["conflicts"], 0);
  // Own targets are recognised by their spelling alone: nothing is resolved.
  EXPECT_EQ(fs.canonical_calls, 0);
}

TEST(Preview, NamesThatDifferOnlyInCaseShareOneKey) {
  TempDir dir;
  dir.write("A.txt");
  dir.write("a.txt");
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"A.txt", "a.txt"}), nullptr, fs);
  const Flags f = flags(result);
  EXPECT_EQ(f.changed, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.conflict, (std::vector<bool>{false, true}));
}

TEST(Preview, DuplicateNewNamesMarkEveryRowAfterTheFirst) {
  TempDir dir;
  for (const char* n : {"x1.txt", "x2.txt", "x3.txt"}) dir.write(n);
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"x1.txt", "x2.txt", "x3.txt"}),
                                     {{"mode", "template"}, {"template", "same"}}, fs);
  EXPECT_EQ(flags(result).conflict, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(result["conflicts"], 2);
  // The disk is asked only for the first row of the key.
  EXPECT_EQ(fs.status_calls, 1);
}

// Thousands of keys over folders that take turns, some of them twins but for letter case (in the
// folder or the name, in ASCII and beyond it): the first row of each key is free and every later
// one a conflict, exactly as a plain set of the lower-cased targets says.
TEST(Preview, ManyKeysAsAPlainSetOfLowerCasedTargetsJudgesThem) {
  TempDir dir;
  const std::string d = dir.path();
  const std::vector<std::string> folders = {d, path::join_name(d, "x"), path::join_name(d, "X"),
                                            path::join_name(d, "Ç")};
  for (std::size_t f = 1; f < folders.size(); ++f)
    std::filesystem::create_directory(fs_path(folders[f]));
  json files = json::array();
  std::vector<bool> expected;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < 6000; ++i) {
    const std::string& folder = folders[(i / 7) % folders.size()];
    const std::size_t n = (i * 7919) % 2500;
    std::string name = (i % 5 == 0 ? "N" : "n") + std::to_string(n);
    if (i % 11 == 0) name += i % 2 ? "İŞ" : "iş";
    name += i % 3 ? ".txt" : ".TXT";
    files.push_back(renaming(folder, "old" + std::to_string(i), name));
    expected.push_back(!seen.insert(text::lower_key(path::join_name(folder, name))).second);
  }
  ASSERT_GT(std::count(expected.begin(), expected.end(), true), 500);
  FaultFs fs;
  const json result = preview_rename(files, nullptr, fs);
  ASSERT_TRUE(result["success"]) << result.dump().substr(0, 300);
  EXPECT_EQ(flags(result).conflict, expected);
}

TEST(Preview, TargetsDifferingOnlyInCaseConflictOnEveryFileSystem) {
  TempDir dir;
  dir.write("A-x.txt");
  dir.write("a-y.txt");
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"A-x.txt", "a-y.txt"}),
                                     {{"mode", "regex"}, {"find", "-.*"}, {"replace", ""}}, fs);
  ASSERT_TRUE(result["success"]) << result.dump();
  EXPECT_EQ(result["results"][1]["new"], "a.txt");
  EXPECT_EQ(flags(result).conflict, (std::vector<bool>{false, true}));
}

TEST(Preview, HeldTargetsSwapsAndKeptNames) {
  TempDir dir;
  for (const char* n : {"a.txt", "b.txt", "c.txt", "held.txt"}) dir.write(n);
  const std::string d = dir.path();
  struct Case {
    const char* what;
    json files;
    json rules;
    std::vector<bool> conflict;
  };
  const std::vector<Case> cases = {
      {"held by a file outside the list",
       json::array({renaming(d, "a.txt", "held.txt")}),
       nullptr,
       {true}},
      {"swap",
       json::array({renaming(d, "a.txt", "b.txt"), renaming(d, "b.txt", "a.txt")}),
       nullptr,
       {true, true}},
      {"rotation",
       json::array({renaming(d, "a.txt", "b.txt"), renaming(d, "b.txt", "c.txt"),
                    renaming(d, "c.txt", "a.txt")}),
       nullptr,
       {true, true, true}},
      {"a kept name after its key was taken",
       records(d, {"a.txt", "b.txt"}),
       {{"mode", "regex"}, {"find", "^a$"}, {"replace", "b"}},
       {true, true}},
      {"a free target", json::array({renaming(d, "a.txt", "free.txt")}), nullptr, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultFs fs;
    const json result = preview_rename(c.files, c.rules, fs);
    ASSERT_TRUE(result["success"]) << result.dump();
    EXPECT_EQ(flags(result).conflict, c.conflict);
    EXPECT_EQ(result["conflicts"], std::count(c.conflict.begin(), c.conflict.end(), true));
  }
}

TEST(Preview, SameFileIsJudgedByCanonicalFormNotByFileNumberAlone) {
  TempDir dir;
  dir.write("a.txt");
  dir.write("other.txt");
  std::filesystem::create_hard_link(fs_path(dir / "a.txt"), fs_path(dir / "hard.txt"));
  const std::string d = dir.path();
  struct Case {
    const char* what;
    const char* new_name;
    bool conflict;
    bool resolved;  // whether canonical forms had to be compared
  };
  std::vector<Case> cases = {
      // A second name of the same file is another entry: taking it would replace that entry.
      {"a hard link to the item's file", "hard.txt", true, true},
      // Another file: its file number settles it without resolving anything.
      {"another file", "other.txt", true, false},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  // A link that leads to the item's own file resolves to it.
  std::filesystem::create_symlink("a.txt", fs_path(dir / "soft.txt"));
  cases.push_back({"a symbolic link to the item's file", "soft.txt", false, true});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultFs fs;
    const json result =
        preview_rename(json::array({renaming(d, "a.txt", c.new_name)}), nullptr, fs);
    EXPECT_EQ(result["results"][0]["conflict"], c.conflict) << result.dump();
    EXPECT_EQ(fs.canonical_calls > 0, c.resolved);
  }
}

TEST(Preview, ChangedComparesTheNewNameWithTheOldExactly) {
  TempDir dir;
  dir.write("a.txt");
  dir.write("b.txt");
  FaultFs fs;
  const json result = preview_rename(records(dir.path(), {"a.txt", "b.txt"}),
                                     {{"mode", "regex"}, {"find", "^a$"}, {"replace", "A"}}, fs);
  EXPECT_EQ(flags(result).changed, (std::vector<bool>{true, false}));
  EXPECT_EQ(result["changed"], 1);
}

TEST(Preview, CaseOnlyChangeOfOwnFileIsNoConflictWhereTheDiskSaysSameFile) {
  TempDir dir;
  dir.write("Photo.JPG");
  FaultFs fs;
  // Emulate a file system that ignores letter case: "Photo.jpg" exists and is the same file.
  const std::string own = dir / "Photo.JPG";
  fs.on_status = [&](const std::string& p, fs::Status* out) {
    if (p != dir / "Photo.jpg") return false;
    *out = fs::native().status(own);
    return true;
  };
  fs.on_canonical = [&](const std::string& p, std::string* out) {
    if (p != dir / "Photo.jpg") return false;
    *out = path::join_name(fs::native().canonical(dir.path()), "Photo.jpg");
    return true;
  };
  const json result = preview_rename(records(dir.path(), {"Photo.JPG"}),
                                     {{"find", ".JPG"}, {"replace", "x"}, {"new_ext", "jpg"}}, fs);
  ASSERT_TRUE(result["success"]) << result.dump();
  EXPECT_EQ(result["results"][0]["new"], "Photo.jpg");
  EXPECT_TRUE(result["results"][0]["changed"]);
  EXPECT_FALSE(result["results"][0]["conflict"]);
}

// exFAT through FUSE ignores letter case but gives every spelling of a name its own file number:
// a target that differs from the item's path only in letter case is then told by the directory.
TEST(Preview, CaseOnlyChangeIsDecidedByTheDirectoryWhereFileNumbersDiffer) {
#ifdef _WIN32
  GTEST_SKIP() << "two names that differ only in letter case cannot both exist on Windows";
#endif
  struct Case {
    const char* what;
    std::vector<std::string> files;  // on disk (case-sensitive here)
    bool fold_case;                  // emulate a spelling-blind status of PHOTO.JPG
    bool listing_fails;
    json expected;  // conflict flag, or null for a failed preview
  };
  const std::vector<Case> cases = {
      {"no entry spelled like the target: the item's own file", {"Photo.JPG"}, true, false, false},
      {"an entry spelled exactly like the target: another file",
       {"Photo.JPG", "PHOTO.JPG"},
       false,
       false,
       true},
      {"a directory that cannot be read fails the preview", {"Photo.JPG"}, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& f : c.files) dir.write(f, f);
    FaultFs fs;
    if (c.fold_case) {
      fs.on_status = [&](const std::string& p, fs::Status* out) {
        if (p != dir / "PHOTO.JPG") return false;
        *out = fs::native().status(dir / "Photo.JPG");
        out->file_number += 1000003;  // its own number, as FUSE gives it
        return true;
      };
    }
    if (c.listing_fails) {
      fs.on_list_directory = [](const std::string& p) -> bool {
        throw fs::FsError(EACCES, p, "erişim reddedildi");
      };
    }
    const json result =
        preview_rename(json::array({renaming(dir.path(), "Photo.JPG", "PHOTO.JPG")}), nullptr, fs);
    if (c.expected.is_null()) {
      EXPECT_EQ(result["success"], false) << result.dump();
      continue;
    }
    ASSERT_TRUE(result["success"]) << result.dump();
    EXPECT_EQ(result["results"][0]["conflict"], c.expected) << result.dump();
  }
}

TEST(Preview, ItemWithoutDirLooksUpTheBareNameFromTheWorkingDirectory) {
  TempDir dir;
  dir.write("held.txt");
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(fs_path(dir.path()));
  FaultFs fs;
  const json files = json::array({{{"path", "a.txt"}, {"name", "a.txt"}}});
  const json result = preview_rename(files, {{"find", "a"}, {"replace", "held"}}, fs);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result["results"][0]["target"], "held.txt");
  EXPECT_TRUE(result["results"][0]["conflict"]);
}

TEST(Preview, FailuresDropEveryRow) {
  TempDir dir;
  FaultFs fs;
  struct Case {
    const char* what;
    json files;
    json rules;
    std::string error;  // exact text, or "" for "any non-empty text"
  };
  json third_bad = records(dir.path(), {"a.txt", "b.txt", "c.txt"});
  third_bad[2]["name"] = 5;  // the rules refuse a name that is not text
  const std::vector<Case> cases = {
      {"item without path", json::array({{{"name", "a.txt"}, {"dir", dir.path()}}}), nullptr,
       "'path'"},
      {"item that is not an object", json::array({"a.txt"}), nullptr, ""},
      {"rules failure", records(dir.path(), {"a.txt"}), {{"find", "("}, {"regex", true}}, ""},
      {"rules failure at the third item", third_bad, nullptr, ""},
  };
  for (const auto& c : cases) {
    const json result = preview_rename(c.files, c.rules, fs);
    SCOPED_TRACE(c.what);
    ASSERT_EQ(result.size(), 2u) << result.dump();
    EXPECT_EQ(result["success"], false);
    if (c.error.empty())
      EXPECT_FALSE(result["error"].get<std::string>().empty());
    else
      EXPECT_EQ(result["error"], c.error);
  }
}

TEST(Preview, AnExistenceTestThatCannotBeAnsweredFailsThePreview) {
  TempDir dir;
  dir.write("a.txt");
  FaultFs fs;
  fs.on_status = [](const std::string& p, fs::Status*) -> bool {
    throw fs::FsError(EACCES, p, "Permission denied");
  };
  const json result = preview_rename(records(dir.path(), {"a.txt"}), {{"suffix", "x"}}, fs);
  EXPECT_EQ(result["success"], false);
  EXPECT_NE(result["error"].get<std::string>().find("ax.txt"), std::string::npos) << result.dump();
}

TEST(Preview, TheDiskIsNeverChanged) {
  TempDir dir;
  dir.write("a.txt");
  FaultFs fs;
  fs.on_rename = [](const std::string&, const std::string&) -> bool {
    ADD_FAILURE() << "the preview renamed something";
    return true;
  };
  preview_rename(records(dir.path(), {"a.txt"}), {{"suffix", "x"}}, fs);
  EXPECT_EQ(fs.rename_calls, 0);
}

TEST(Preview, DirectoryIsNormalisedBeforeTheJoin) {
  FaultFs fs;
  fs.on_status = [](const std::string&, fs::Status* out) {
    *out = fs::Status{};
    return true;
  };
#ifdef _WIN32
  const std::string dir = "C:\\foto\\.\\tatil\\", expected = "C:\\foto\\tatil\\a.jpg";
#else
  const std::string dir = "/home/foto/./tatil/", expected = "/home/foto/tatil/a.jpg";
#endif
  const json files = json::array({{{"path", dir + "a.jpg"}, {"name", "a.jpg"}, {"dir", dir}}});
  const json result = preview_rename(files, nullptr, fs);
  EXPECT_EQ(result["results"][0]["target"], expected);
}

}  // namespace
}  // namespace korvane::rename

namespace korvane::rename {
namespace {

// A batch large enough to read its targets several at a time answers as one read one at a time:
// held targets, free ones, the item's own file under another name (a hard link), repeated targets,
// and a failing row late in the batch.
TEST(Preview, ManyTargetsReadAtOnceAnswerAsOneAtATime) {
#ifdef _WIN32
  GTEST_SKIP() << "statuses are read one at a time on Windows (fs::native().concurrent_status())";
#endif
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.txt", i);
    names.push_back(name);
    dir.write(name, "");
    if (i % 3 == 0) {
      std::snprintf(name, sizeof name, "g%05d.txt", i);
      dir.write(name, "");
    }
  }
#ifndef _WIN32
  // The file's own second name: the target is the item's own file, no conflict.
  std::filesystem::create_hard_link(fs_path(path::join_name(dir.path(), "f00001.txt")),
                                    fs_path(path::join_name(dir.path(), "g00001.txt")));
#endif
  json files = records(dir.path(), names);
  const json rules = {{"mode", "regex"}, {"find", "^f(\\d+)[05]$"}, {"replace", "same"}};
  const json renamed = {{"mode", "regex"}, {"find", "^f"}, {"replace", "g"}};
  testing::SerialFs serial;
  for (const json& r : {rules, renamed}) {
    const json alone = preview_rename(files, r, serial);
    ASSERT_TRUE(alone["success"].get<bool>()) << alone.dump().substr(0, 300);
    EXPECT_EQ(preview_rename(files, r, fs::native()), alone);
  }
  EXPECT_GT(preview_rename(files, renamed, serial)["conflicts"].get<std::size_t>(), 1000U);
  files[5500]["name"] = 7;
  const json failed = preview_rename(files, renamed, serial);
  EXPECT_FALSE(failed["success"].get<bool>());
  EXPECT_EQ(preview_rename(files, renamed, fs::native()), failed);
}

}  // namespace
}  // namespace korvane::rename

namespace korvane::rename {
namespace {

// A file system that ignores letter case and gives every spelling its own file number, as exFAT
// through FUSE does: a status of any spelling of an entry answers for it.
void ignore_letter_case(FaultFs& fs, const TempDir& dir) {
  fs.on_status = [&dir](const std::string& p, fs::Status* out) {
    const std::string name = listing::last_component(p);
    for (const auto& e : std::filesystem::directory_iterator(
             fs_path(listing::parent(p)), std::filesystem::directory_options::none)) {
      const std::string entry = testing::utf8_of(e.path().filename());
      if (entry != name && text::lower_key(entry) == text::lower_key(name)) {
        *out = fs::native().status(testing::utf8_of(e.path()));
        out->file_number += 1000003;
        return true;
      }
    }
    (void)dir;
    return false;
  };
}

// Rows that change only the letter case of their names: each folder is read once for them all,
// not once a row.
TEST(Preview, CaseOnlyChangesReadEachFolderOnce) {
  TempDir dir;
  json files = json::array();
  for (const char* sub : {"one", "two"}) {
    for (int i = 0; i < 20; ++i) {
      const std::string name = "Photo" + std::to_string(i) + ".JPG";
      dir.write(std::string(sub) + "/" + name);
      files.push_back(record(dir / sub, name));
    }
  }
  for (const auto lookup :
       {fs::FileSystem::FolderLookup::statuses, fs::FileSystem::FolderLookup::probe,
        fs::FileSystem::FolderLookup::read}) {
    FaultFs fs;
    ignore_letter_case(fs, dir);
    fs.on_folder_lookup = [&](const std::string&, std::size_t) { return lookup; };
    const json result = preview_rename(files, {{"new_ext", "jpg"}}, fs);
    ASSERT_TRUE(result["success"]) << result.dump().substr(0, 300);
    EXPECT_EQ(result["changed"], 40);
    EXPECT_EQ(result["conflicts"], 0);
    EXPECT_EQ(fs.list_calls, 2);
  }
}

// Where a read of the folder and a status could differ, the preview answers as the statuses do:
// links followed (to another file, to the row's own file, to a folder, dangling, in a loop), a
// second name of the row's own file (another name, so a conflict), a name the rules refuse ("."
// becomes another), short aliases, trailing dots, a name of two components.
TEST(Preview, AFolderReadAnswersAsAStatusEach) {
  TempDir dir;
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "held", "own"})
    dir.write(n, n);
  std::filesystem::create_directory(fs_path(dir / "sub"));
  bool links = false;
#ifndef _WIN32
  std::filesystem::create_symlink("held", fs_path(dir / "to-held"));
  std::filesystem::create_symlink("own", fs_path(dir / "to-own"));
  std::filesystem::create_symlink("gone", fs_path(dir / "dangling"));
  std::filesystem::create_symlink("loop", fs_path(dir / "loop"));
  std::filesystem::create_directory_symlink("sub", fs_path(dir / "to-sub"));
  std::filesystem::create_hard_link(fs_path(dir / "own"), fs_path(dir / "own-too"));
  links = true;
#endif
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a", "to-held"},  {"b", "dangling"},  {"c", "loop"},  {"d", "to-sub"},  {"e", "sub"},
      {"f", "free"},     {"g", "HELD"},      {"h", "held."}, {"i", "HELD~1"},  {"j", "."},
      {"own", "to-own"}, {"own", "own-too"}, {"own", "OWN"}, {"held", "held"}, {"a", "sub/inside"},
  };
  json files = json::array();
  for (const auto& [old, name] : rows) files.push_back(renaming(dir.path(), old, name));
  testing::SerialFs each;
  const json expected = preview_rename(files, nullptr, each);
  ASSERT_TRUE(expected["success"]) << expected.dump();
  if (links) {
    EXPECT_EQ(flags(expected).conflict,
              (std::vector<bool>{true, false, false, true, true, false, false, false, false, false,
                                 false, true, false, true, false}));
  }
  for (const auto lookup :
       {fs::FileSystem::FolderLookup::probe, fs::FileSystem::FolderLookup::read}) {
    FaultFs fs;
    fs.on_folder_lookup = [&](const std::string&, std::size_t) { return lookup; };
    EXPECT_EQ(preview_rename(files, nullptr, fs), expected);
  }
  EXPECT_EQ(preview_rename(files, nullptr, fs::native()), expected);
}

}  // namespace
}  // namespace korvane::rename

namespace korvane::rename {
namespace {

// On a file system that folds names (exFAT through FUSE, which tests/rename/folding_test.py
// mounts and names in KORVANE_FOLDING_DIR), the preview that reads each folder once answers as a
// status each, and rows that change letter case alone are no conflicts.
TEST(FoldingFileSystem, AFolderReadAnswersAsAStatusEach) {
  const char* root = std::getenv("KORVANE_FOLDING_DIR");
  if (root == nullptr)
    GTEST_SKIP() << "KORVANE_FOLDING_DIR names no folder on a file system that folds names "
                    "(tests/rename/folding_test.py mounts one)";
  const std::string dir = path::join_name(root, "preview");
  std::filesystem::remove_all(fs_path(dir));
  std::filesystem::create_directory(fs_path(dir));
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Photo%04d.JPG", i);
    names.push_back(name);
  }
  for (const char* n : {"\u0131l\u0131k.txt", "Stra\u00dfe.txt", "caf\u00e9.txt", "notes",
                        "Kelvin.txt", "ISTANBUL.txt"})
    names.push_back(n);
  for (const auto& n : names) std::ofstream(fs_path(path::join_name(dir, n))) << n;
  const json files = records(dir, names);
  struct Case {
    const char* what;
    json rules;
    int conflicts;  // or -1: whatever the statuses say
  };
  const std::vector<Case> cases = {
      {"letter case of every stem", {{"case", "upper"}}, 0},
      {"letter case of the extension", {{"new_ext", "jpg"}}, 0},
      {"free names", {{"mode", "regex"}, {"find", "^P"}, {"replace", "Q"}}, 0},
      // Photo0000..0099 to photo0100..0199, held by the files whose keys they take first.
      {"names held by other files of the folder",
       {{"mode", "regex"}, {"find", "^Photo00"}, {"replace", "photo01"}},
       200},
      {"names that fold onto others",
       {{"mode", "regex"},
        {"find", "^(\u0131l\u0131k|Kelvin|ISTANBUL|caf\u00e9|Stra\u00dfe)$"},
        {"replace", "x"}},
       -1},
      {"dotless i, Kelvin sign, other forms",
       {{"mode", "regex"},
        {"find", "\u0131l\u0131k|^K|ISTANBUL|caf\u00e9|\u00df"},
        {"replace", "ILIK"}},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SerialFs each;
    const json expected = preview_rename(files, c.rules, each);
    ASSERT_TRUE(expected["success"]) << expected.dump().substr(0, 300);
    FaultFs counted;
    counted.on_folder_lookup = [](const std::string& folder, std::size_t asked) {
      return fs::native().folder_lookup(folder, asked);
    };
    EXPECT_EQ(preview_rename(files, c.rules, counted), expected);
    EXPECT_LE(counted.list_calls, 1);
    if (c.conflicts >= 0) {
      EXPECT_EQ(expected["conflicts"], c.conflicts);
    }
  }
}

}  // namespace
}  // namespace korvane::rename
