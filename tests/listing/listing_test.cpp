// list_folder and list_files on real temporary trees, and with injected failures.
#include "listing/listing.hpp"

#include "path/join.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "fs/deep_tree.hpp"
#include "support/fault_fs.hpp"
#include "support/serial_fs.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace korvane::listing {
namespace {

using korvane::testing::FaultFs;
using korvane::testing::TempDir;

// Builds temporary trees, lists them through list_folder and list_files, and compares the JSON
// answers. list_folder is held to sorted records and to one fixed answer for a path that is no
// folder; list_files is held to the order given, with unusable paths passed over. Failures are
// injected by a FaultFs whose hooks throw or answer in place of the real file system. Names are
// taken out in answer order, so comparing them checks the sorting too. An InDirectory is declared
// after its TempDir, so the old working directory is back before the TempDir is destroyed.
std::vector<std::string> names_of(const json& result) {
  std::vector<std::string> out;
  for (const auto& f : result.at("files")) out.push_back(f.at("name").get<std::string>());
  return out;
}

// Wraps both arguments as JSON, the form list_folder takes. It can only build a text and a
// boolean, so the test of wrongly typed arguments calls list_folder directly.
json list(const std::string& folder, bool sub, fs::FileSystem& fs = fs::native()) {
  return list_folder(json(folder), json(sub), fs);
}

// Compared as a whole, so an answer that added a path or a system message would not match.
const json kNotFound = json::parse(R"({"success": false, "error": "Klasör bulunamadı."})");

#ifndef _WIN32
// The assertion returns from this helper only: after a failed link the calling test runs on with
// the failure recorded. A relative target is resolved from the folder that holds the link, not
// from the working directory.
void symlink_at(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}
#endif

// Runs the test's body in another working directory.
class InDirectory {
 public:
  // Throws because gtest's fatal assertions cannot be used in a constructor. The old directory is
  // saved before the change, and if the change fails the destructor does not run, which is right
  // as there is nothing to put back.
  explicit InDirectory(const std::string& dir) {
    if (!::getcwd(old_, sizeof old_) || ::chdir(dir.c_str()) != 0) throw std::runtime_error("cd");
  }
  ~InDirectory() { (void)::chdir(old_); }

 private:
  char old_[PATH_MAX];
};

#ifndef _WIN32
using korvane::testing::Unprivileged;
#endif

TEST(ListFolder, EmptyFolder) {
  TempDir t;
  const json r = list(t.path(), false);
  EXPECT_EQ(r, json({{"success", true}, {"files", json::array()}, {"folder", t.path()}}));
  EXPECT_EQ(r.dump(),
            json::object({{"success", true}, {"files", json::array()}, {"folder", t.path()}})
                .dump());  // the members in their order
}

TEST(ListFolder, NotAFolderIsTheFixedAnswer) {
  TempDir t;
  t.write("file.txt", "x");
  // The NUL case gives its length of 2, since a string built from the bare literal would stop at
  // the NUL and leave the valid folder path. The name of 300 bytes is past the 255 that common
  // file systems allow.
  std::vector<std::pair<std::string, std::string> > cases = {
      {"a file", t / "file.txt"},
      {"nothing there", t / "missing"},
      {"under a missing folder", t / "missing/deeper"},
      {"under a file", t / "file.txt/x"},
      {"a NUL character", t.path() + std::string("\0x", 2)},
      {"a name too long", t / std::string(300, 'n')},
      {"a path of 100,000 characters", std::string(100000, 'a')},
  };
#ifdef _WIN32
  std::cout << "note: the link cases left out: Wine creates no links\n";
#else
  // "dangling" points at nothing and "loop" at itself, so following them fails in two different
  // ways (ENOENT and ELOOP), yet both must give the same fixed answer.
  symlink_at("nowhere", t / "dangling");
  symlink_at("loop", t / "loop");
  cases.push_back({"a dangling link", t / "dangling"});
  cases.push_back({"a loop of links", t / "loop"});
#endif
  for (const auto& [what, path] : cases) {
    for (bool sub : {false, true}) EXPECT_EQ(list(path, sub), kNotFound) << what;
  }
}

TEST(ListFolder, WrongArgumentTypesFailTheCall) {
  TempDir t;
  for (const json& bad : {json(nullptr), json(3), json::array({t.path()}), json::object()})
    EXPECT_THROW(list_folder(bad, json(false), fs::native()), std::exception) << bad.dump();
  EXPECT_THROW(list_folder(json(t.path()), json("yes"), fs::native()), std::exception);
  // A null flag is accepted where the text "yes" is refused.
  EXPECT_EQ(list_folder(json(t.path()), json(nullptr), fs::native()).at("success"), true);
}

TEST(ListFolder, OnlyFilesAndTheirRecords) {
  TempDir t;
  t.write("a.txt", "hello");
  // Writing this file also makes the folder "inner". With subfolders off, neither the folder nor
  // its file may show, and the pipe below is no regular file, so one record is left.
  t.write("inner/b.txt", "b");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);  // Windows has no FIFOs
#endif
  const json r = list(t.path(), false);
  ASSERT_EQ(r.at("success"), true);
  const json expected = json::array({json::object({{"path", t / "a.txt"},
                                                   {"name", "a.txt"},
                                                   {"stem", "a"},
                                                   {"ext", ".txt"},
                                                   {"dir", t.path()},
                                                   {"size", 5}})});
  EXPECT_EQ(r.at("files").dump(), expected.dump());
  // The 5 expected above is a signed number that prints just like an unsigned one, so the stored
  // type needs a check of its own.
  EXPECT_TRUE(r.at("files")[0].at("size").is_number_unsigned());
}

TEST(ListFolder, SortOrder) {
  struct Case {
    std::string what;
    std::vector<std::string> names, expected;
  };
  // The key is the whole name in lower case, compared by code point. Space (U+0020) comes before
  // "." (U+002E), then "_" (U+005F), then the letters, which gives "a b.txt", "a.doc", "a_b.txt",
  // "ab.txt". "file10" precedes "file2" because "1" is less than "2", and "Zeta" precedes "Çiçek"
  // because "z" is U+007A and "ç" is U+00E7.
  const std::vector<Case> cases = {
      {"letter case ignored", {"B.txt", "a.txt", "c.TXT"}, {"a.txt", "B.txt", "c.TXT"}},
      {"code point order, extension part of the name",
       {"ab.txt", "a_b.txt", "a.txt", "a b.txt", "a.doc", "a"},
       {"a", "a b.txt", "a.doc", "a.txt", "a_b.txt", "ab.txt"}},
      {"no numeric order", {"file2.txt", "file10.txt"}, {"file10.txt", "file2.txt"}},
      {"no language order", {"Çiçek.txt", "Zeta.txt"}, {"Zeta.txt", "Çiçek.txt"}},
      // "İ" maps to "i" + U+0307, after "i." and before "j"; "ı" stays U+0131, after "j".
      {"dotted and dotless i",
       {"ı.txt", "İ.txt", "j.txt", "i.txt"},
       {"i.txt", "İ.txt", "j.txt", "ı.txt"}},
      // Upper-case letters beyond ASCII sort as their lower-case forms: "ω" after "σ".
      {"other scripts", {"Ω.txt", "σ.txt"}, {"σ.txt", "Ω.txt"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that names from one table row cannot turn up in the next.
    TempDir t;
    for (const auto& n : c.names) t.write(n);
    EXPECT_EQ(names_of(list(t.path(), false)), c.expected) << c.what;
  }
}

TEST(ListFolder, ExtensionRule) {
  struct Case {
    std::string name, stem, ext;
  };
  // The last dot starts the extension unless it is the first or the last character of the name. In
  // "..b" the last dot is the second character, so the stem is "." and the extension ".b"; in
  // ".bashrc" it is the first and in "name." the last, so both have none. Spaces count as ordinary
  // characters.
  std::vector<Case> cases = {
      {"report.txt", "report", ".txt"},
      {"a.tar.gz", "a.tar", ".gz"},
      {"README", "README", ""},
      {".bashrc", ".bashrc", ""},
      {"name.", "name.", ""},
      {"...", "...", ""},
      {"a..b", "a.", ".b"},
      {"..b", ".", ".b"},
      {"x. y", "x", ". y"},
      {".hidden", ".hidden", ""},
      {"notes.", "notes.", ""},
      {"x y ", "x y ", ""},
      {"a.b ", "a", ".b "},
  };
  TempDir t;
  for (const auto& c : cases) {
#ifdef _WIN32
    // By the long-path form: Windows' usual path handling drops trailing dots and spaces.
    HANDLE h = ::CreateFileW(korvane::testing::exact_path(t / c.name).c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    ::CloseHandle(h);
#else
    t.write(c.name);
#endif
  }
  const json r = list(t.path(), false);
  ASSERT_EQ(r.at("files").size(), cases.size());
  for (const auto& c : cases) {
    // The records come sorted and the cases do not, so each name is searched for. Without this
    // flag a name missing from the answer would pass, as the checks inside the loop would never
    // run for it.
    bool found = false;
    for (const auto& f : r.at("files")) {
      if (f.at("name") != c.name) continue;
      found = true;
      EXPECT_EQ(f.at("stem"), c.stem) << c.name;
      EXPECT_EQ(f.at("ext"), c.ext) << c.name;
    }
    EXPECT_TRUE(found) << c.name << " (dot names are listed like all others)";
  }
}

TEST(ListFolder, SubfoldersOwnFilesFirstWithTheSubfolderAsDir) {
  TempDir t;
  t.write("a.txt", "1");
  // Both names have the key "a.txt", so the sort sees a tie, and the folder's own file has to win
  // it by having been met first. The sizes 1 and 2 tell the two records apart.
  t.write("sub/A.txt", "22");
  const json flat = list(t.path(), false);
  EXPECT_EQ(names_of(flat), std::vector<std::string>{"a.txt"});
  const json r = list(t.path(), true);
  ASSERT_EQ(r.at("files").size(), 2u);
  EXPECT_EQ(r["files"][0].at("path"), t / "a.txt");
  EXPECT_EQ(r["files"][1].at("path"), t / "sub/A.txt");
  EXPECT_EQ(r["files"][1].at("dir"), t / "sub");
  EXPECT_EQ(r["files"][1].at("size"), 2);
}

// Equal keys keep the walk's order: a folder's entries, then each subfolder's walk, whole, in
// listing order.
TEST(ListFolder, WalkOrderDecidesEqualKeys) {
  TempDir t;
  t.write("k.txt");
  t.write("s1/K.txt");
  t.write("s1/deep/k.TXT");
  t.write("s2/k.txt");
  t.write("s2/x/y/K.Txt");
  std::vector<std::string> subs;
  // The order in which a system lists s1 and s2 is not fixed, so it is read here from the same
  // file system and the expected list is built from it. A hard-coded order could fail on another
  // machine.
  fs::native().list_directory(t.path(), [&](const fs::DirEntry& e) {
    if (e.type == fs::EntryType::directory) subs.push_back(e.name);
  });
  std::vector<std::string> expected = {t / "k.txt"};
  for (const auto& s : subs) {
    // Every file in the tree has the key "k.txt", so only the walk's order is left to decide.
    // Within s1 its own K.txt comes before the one in s1/deep, and nothing of s2 may come between
    // them.
    if (s == "s1") {
      expected.push_back(t / "s1/K.txt");
      expected.push_back(t / "s1/deep/k.TXT");
    } else {
      expected.push_back(t / "s2/k.txt");
      expected.push_back(t / "s2/x/y/K.Txt");
    }
  }
  const json r = list(t.path(), true);
  std::vector<std::string> got;
  for (const auto& f : r.at("files")) got.push_back(f.at("path"));
  EXPECT_EQ(got, expected);
}

TEST(ListFolder, Links) {
#ifdef _WIN32
  GTEST_SKIP()
      << "links: made by this test on POSIX systems only (Wine creates none: CreateSymbolicLinkW "
         "reports success and makes nothing)";
#else
  TempDir t;
  t.write("target.bin", "123456");
  t.write("folder/inside.txt", "i");
  t.write("sub/plain.txt");
  symlink_at("target.bin", t / "link.txt");
  symlink_at("../target.bin", t / "sub/up.txt");
  symlink_at("folder", t / "dirlink");
  symlink_at("nowhere", t / "dangling.txt");
  symlink_at("loop.txt", t / "loop.txt");
  for (bool sub : {false, true}) {
    const json r = list(t.path(), sub);
    ASSERT_EQ(r.at("success"), true);
    // "dangling.txt" and "loop.txt" lead to no file and are missing from both lists. "up.txt" lies
    // in sub, so it shows only when subfolders are walked.
    std::vector<std::string> expected = {"link.txt", "target.bin"};
    if (sub) expected = {"inside.txt", "link.txt", "plain.txt", "target.bin", "up.txt"};
    EXPECT_EQ(names_of(r), expected) << "subfolders " << sub;
    for (const auto& f : r.at("files")) {
      if (f.at("name") == "link.txt") {
        EXPECT_EQ(f.at("path"), t / "link.txt");
        // The size is that of the file behind the link, the six bytes of "123456". The link's own
        // size would be 10, the length of the text "target.bin".
        EXPECT_EQ(f.at("size"), 6);
      }
      // The folder behind the link is walked once, as "folder", never through "dirlink".
      EXPECT_EQ(f.at("path").get<std::string>().find("dirlink"), std::string::npos);
    }
  }
#endif
}

// Some file systems do not tell an entry's type in the listing: every entry is then judged by
// its status, and a link to a folder is still neither listed nor entered.
class UntypedFs : public FaultFs {
 public:
  void list_directory(const std::string& path,
                      const std::function<void(const fs::DirEntry&)>& each) override {
    FaultFs::list_directory(path, [&](const fs::DirEntry& e) {
      // Only the type is replaced; the name goes on as it came, so a listing through this class
      // has to find out by status what each entry is.
      each(fs::DirEntry{e.name, fs::EntryType::unknown});
    });
  }
};

TEST(ListFolder, EntryTypesUnknownToTheListing) {
#ifdef _WIN32
  GTEST_SKIP()
      << "links: made by this test on POSIX systems only (Wine creates none: CreateSymbolicLinkW "
         "reports success and makes nothing)";
#else
  TempDir t;
  t.write("a.txt", "aa");
  t.write("sub/b.txt", "b");
  t.write("target/c.txt", "c");
  symlink_at("a.txt", t / "link.txt");
  symlink_at("target", t / "dirlink");
  symlink_at("nowhere", t / "dangling");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  UntypedFs untyped;
  for (bool sub : {false, true}) {
    // The same tree listed with its types known is the measure, so the two ways of judging an
    // entry must agree on records and order.
    const json expected = list(t.path(), sub);
    const json r = list(t.path(), sub, untyped);
    EXPECT_EQ(r, expected) << "subfolders " << sub;
  }
  // Pins the names as well, since the comparison above would also hold if both listings were wrong
  // alike. "c.txt" shows once: by way of "target", not through "dirlink".
  EXPECT_EQ(names_of(list(t.path(), true, untyped)),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "link.txt"}));
#endif
}

TEST(ListFolder, TrailingSeparatorAndRunsOfSeparators) {
  TempDir t;
  t.write("x.txt");
  t.write("s/y.txt");
  // The folder is answered in its normalised form, and the records' paths carry no doubled
  // separator or "." from the way it was written.
  for (const std::string& written : {t.path() + "/", t.path() + "//", t.path() + "/./"}) {
    const json r = list(written, true);
    EXPECT_EQ(r.at("folder"), t.path()) << written;
    ASSERT_EQ(r.at("files").size(), 2u) << written;
    EXPECT_EQ(r["files"][0].at("path"), t / "x.txt") << written;
    EXPECT_EQ(r["files"][0].at("dir"), t.path()) << written;
    EXPECT_EQ(r["files"][1].at("path"), t / "s/y.txt") << written;
    EXPECT_EQ(r["files"][1].at("dir"), t / "s") << written;
  }
}

TEST(ListFolder, EmptyTextIsTheWorkingDirectory) {
  TempDir t;
  t.write("here.txt");
  t.write("sub/there.txt");
  const std::string sep(1, korvane::path::separator());
  InDirectory cd(t.path());
  // All three spellings give "." as the folder, but the records' paths have no "./" in front. A
  // file at the top still has "." as its dir, never an empty text.
  for (const std::string& written : {std::string(), std::string("."), std::string("./")}) {
    const json r = list(written, true);
    EXPECT_EQ(r.at("folder"), ".");
    ASSERT_EQ(r.at("files").size(), 2u);
    EXPECT_EQ(r["files"][0].at("path"), "here.txt");
    EXPECT_EQ(r["files"][0].at("dir"), ".");
    EXPECT_EQ(r["files"][1].at("path"), "sub" + sep + "there.txt");
    EXPECT_EQ(r["files"][1].at("dir"), "sub");
  }
  // Dot-dot is kept as written. Folding "sub/.." into "." in the text would name a different
  // folder whenever "sub" is a link.
  const json up = list("sub/..", false);
  EXPECT_EQ(up.at("folder"), "sub" + sep + "..");
  EXPECT_EQ(up["files"][0].at("path"), "sub" + sep + ".." + sep + "here.txt");
}

TEST(ListFolder, NameThatIsNotUtf8IsKeptByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX names only: Windows names are UTF-16 (their lone surrogates follow with "
                  "the Windows file system)";
#else
  TempDir t;
  // The bytes E9, FF and FE form no valid UTF-8 here. The values are compared as strings and never
  // dumped, because dump throws on invalid UTF-8 by default.
  const std::string odd = "caf\xe9 \xff\xfe.txt";
  t.write(odd, "abc");
  t.write("plain.txt");
  const json r = list(t.path(), true);
  ASSERT_EQ(r.at("success"), true);
  EXPECT_EQ(names_of(r), (std::vector<std::string>{odd, "plain.txt"}));
  EXPECT_EQ(r["files"][0].at("path"), t / odd);
  EXPECT_EQ(r["files"][0].at("size"), 3);
  EXPECT_EQ(list_files(json::array({t / odd}), fs::native()).at("files")[0].at("name"), odd);
#endif
}

TEST(ListFolder, ProgressTellsHowManyWereFound) {
  TempDir t;
  for (int i = 0; i < 2100; ++i) t.write("f" + std::to_string(i));
  std::vector<std::size_t> seen;
  const json r = list_folder(json(t.path()), json(false), fs::native(),
                             [&](std::string_view stage, std::size_t done, std::size_t total) {
                               EXPECT_EQ(stage, "list");
                               EXPECT_EQ(total, 0u);
                               seen.push_back(done);
                             });
  ASSERT_EQ(r.at("files").size(), 2100u);
  ASSERT_FALSE(seen.empty());
  // Only the last count and the rising order are fixed, not how often a report comes. Equal
  // neighbours pass is_sorted, so a count may be reported twice.
  EXPECT_EQ(seen.back(), 2100u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Deeper than one plain path may reach: ten thousand levels on POSIX; on Windows past MAX_PATH
// (under Wine the Linux host's own limit on a path ends the tree sooner, see deep_tree.hpp).
TEST(ListFolder, TenThousandLevelsDeep) {
#ifdef _WIN32
  const int depth = korvane::testing::deep_tree_depth;
#else
  const int depth = 10000;
#endif
  TempDir t;
  const std::string deepest = korvane::testing::make_deep_tree(t.path(), depth, "d", "leaf", 3);
  t.write("top.txt");
  const json r = list(t.path(), true);
  // Done before the assertions, because a failing ASSERT returns from the test and would leave the
  // deep chain in place.
  korvane::testing::remove_deep_tree(t.path(), "d");
  ASSERT_EQ(r.at("success"), true) << r.value("error", "");
  ASSERT_EQ(r.at("files").size(), 2u);
  // "leaf" sorts before "top.txt", so the deepest file is the first record although the walk meets
  // it last.
  EXPECT_EQ(r["files"][0].at("path"), path::join_name(deepest, "leaf"));
  EXPECT_EQ(r["files"][0].at("dir"), deepest);
  EXPECT_EQ(r["files"][0].at("size"), 3);
}

// Many levels that each wait for a second subfolder keep more folders pending than are held
// open; those are opened again by path when the walk comes back to them.
TEST(ListFolder, ManyPendingLevels) {
  TempDir t;
  std::string path = t.path();
  std::vector<std::string> expected;
  // More than the walk keeps open (128); fewer under Wine, where making the tree by path costs
  // the square of its depth.
#ifdef _WIN32
  const int depth = 200;
#else
  const int depth = 400;
#endif
#ifdef _WIN32
  using korvane::testing::long_form;
  // Each level gets "b" with one leaf and "a" with the rest of the chain, so the walk has a second
  // subfolder waiting at every depth. The paths need the long form because they soon pass
  // MAX_PATH.
  for (int i = 0; i < depth; ++i) {
    ASSERT_TRUE(::CreateDirectoryW(long_form(path + "\\a").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(long_form(path + "\\b").c_str(), nullptr));
    const std::string leaf = path + "\\b\\x" + std::to_string(1000 + i);
    HANDLE h = ::CreateFileW(long_form(leaf).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    expected.push_back(leaf);
    path += "\\a";
  }
#else
  int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  // The same tree as on Windows, but made relative to an open descriptor, so each call handles a
  // short path however deep the level is.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "a", 0755), 0);
    ASSERT_EQ(::mkdirat(fd, "b", 0755), 0);
    // Starting at 1000 keeps the numbers at four digits, so text order equals the order of making:
    // x1000, x1001 and so on to x1399. With bare numbers x10 would sort before x2 and expected,
    // which is filled from the top down, would not match.
    const std::string leaf = "b/x" + std::to_string(1000 + i);
    ::close(::openat(fd, leaf.c_str(), O_CREAT | O_WRONLY, 0644));
    expected.push_back(path + "/" + leaf);
    // Opened before fd is closed, since it is opened relative to fd.
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/a";
  }
  ::close(fd);
#endif
  const json r = list(t.path(), true);
  ASSERT_EQ(r.at("success"), true) << r.value("error", "");
  std::vector<std::string> got;
  for (const auto& f : r.at("files")) got.push_back(f.at("path"));
  EXPECT_EQ(got, expected);
#ifdef _WIN32
  korvane::testing::remove_tree(t / "a");
  korvane::testing::remove_tree(t / "b");
#endif
}

// A folder that may be entered but not listed: passed over by a walk, and a listing of it alone
// answers the refusal (never fails the call).
TEST(ListFolder, RefusedFoldersOnRealTrees) {
#ifdef _WIN32
  std::string why;
  if (!korvane::testing::refusals_shown(why)) GTEST_SKIP() << why;
#endif
  TempDir t;
  t.write("open.txt");
  t.write("locked/hidden.txt");
  t.write("locked/inner/deeper.txt");
#ifdef _WIN32
  const korvane::testing::HostClosed closed(t / "locked", 0311);  // may be entered, not listed
  ASSERT_TRUE(closed.ok());
#else
  // The modes are set before Unprivileged comes into play, and the outer folder is opened to
  // others first so that it can still be entered. The object is needed because permission bits do
  // not hold back root.
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0311), 0);  // may be entered, not listed
  Unprivileged nobody;
  ASSERT_TRUE(nobody.ok());
#endif
  EXPECT_EQ(names_of(list(t.path(), true)), std::vector<std::string>{"open.txt"});
  // The same folder gives two answers: listed alone, the refusal is an error that names it; with
  // subfolders on, it is passed over like any refused folder and leaves an empty, successful list.
  const json flat = list(t / "locked", false);
  EXPECT_EQ(flat.at("success"), false);
  EXPECT_NE(flat.at("error").get<std::string>().find(t / "locked"), std::string::npos);
  EXPECT_EQ(list(t / "locked", true),
            json({{"success", true}, {"files", json::array()}, {"folder", t / "locked"}}));
}

// Carries a real errno value, which is what separates a refusal (EACCES, EPERM) from other
// failures such as ENOENT in the cases below.
fs::FsError error(int code, const std::string& path) {
  return fs::FsError(code, path, std::system_category().message(code));
}

TEST(ListFolder, InjectedFailures) {
  TempDir t;
  t.write("a.txt", "a");
  t.write("sub/b.txt", "b");
  t.write("other/c.txt", "c");
#ifdef _WIN32
  std::cout << "note: the link cases left out: Wine creates no links\n";
  const std::vector<std::string> walked = {"a.txt", "c.txt"};
#else
  symlink_at("a.txt", t / "link.txt");
  const std::vector<std::string> walked = {"a.txt", "c.txt", "link.txt"};
#endif
  struct Case {
    std::string what;
    bool subfolders;
    // Called on a FaultFs made anew for each case, so no hook stays set for the next one.
    std::function<void(FaultFs&)> arm;
    bool success;
    std::vector<std::string> names;  // when success
    std::string error_names;         // a path the error must name, when not
    std::string error_words = {};    // and the words it must hold, if any
  };
  // In a walk a folder that refuses to be listed is passed over, even the top one, while a
  // subfolder that is gone (ENOENT) ends the call with an error. A hook throws to inject its
  // failure and returns false for the other paths, which are then served from the real tree.
  std::vector<Case> cases = {
      {"folder refused, without subfolders",
       false,
       [&](FaultFs& f) {
         f.on_list_directory = [&](const std::string& p) -> bool {
           if (p == t.path()) throw error(EACCES, p);
           return false;
         };
       },
       false,
       {},
       t.path()},
      {"folder refused, with subfolders",
       true,
       [&](FaultFs& f) {
         f.on_list_directory = [&](const std::string& p) -> bool {
           if (p == t.path()) throw error(EPERM, p);
           return false;
         };
       },
       true,
       {},
       ""},
      {"subfolder refused is passed over", true,
       [&](FaultFs& f) {
         f.on_list_directory = [&](const std::string& p) -> bool {
           if (p == t / "sub") throw error(EACCES, p);
           return false;
         };
       },
       true, walked, ""},
      {"subfolder gone during the walk",
       true,
       [&](FaultFs& f) {
         f.on_list_directory = [&](const std::string& p) -> bool {
           if (p == t / "sub") throw error(ENOENT, p);
           return false;
         };
       },
       false,
       {},
       t / "sub"},
      {"file vanished before its size was read",
       false,
       [&](FaultFs& f) {
         // Answers true without filling in the Status, which the listing has to take as nothing
         // being there. The entry was already seen in the folder, so this plays a file deleted
         // between the listing and the reading of its size.
         f.on_status = [&](const std::string& p, fs::Status*) { return p == t / "a.txt"; };
       },
       false,
       {},
       t / "a.txt",
       "dosya ya da klasör bulunamadı"},
      {"file vanished in a subfolder",
       true,
       [&](FaultFs& f) {
         f.on_status = [&](const std::string& p, fs::Status*) { return p == t / "sub/b.txt"; };
       },
       false,
       {},
       t / "sub/b.txt",
       "dosya ya da klasör bulunamadı"},
  };
#ifndef _WIN32
  // Being passed over is for folders that refuse to be listed. A refused status is an error even
  // with subfolders on.
  cases.push_back({"status of a link refused, even when walking",
                   true,
                   [&](FaultFs& f) {
                     f.on_status = [&](const std::string& p, fs::Status*) -> bool {
                       if (p == t / "link.txt") throw error(EACCES, p);
                       return false;
                     };
                   },
                   false,
                   {},
                   t / "link.txt"});
#endif
  for (const auto& c : cases) {
    FaultFs f;
    c.arm(f);
    const json r = list(t.path(), c.subfolders, f);
    ASSERT_EQ(r.at("success"), c.success) << c.what << ": " << r.dump();
    if (c.success) {
      EXPECT_EQ(names_of(r), c.names) << c.what;
    } else {
      // Two members, the success flag and the error: files found before the failure are not handed
      // out.
      EXPECT_EQ(r.size(), 2u) << c.what << " (no partial list)";
      EXPECT_NE(r.at("error").get<std::string>().find(c.error_names), std::string::npos)
          << c.what << ": " << r.at("error");
      EXPECT_NE(r.at("error").get<std::string>().find(c.error_words), std::string::npos)
          << c.what << ": " << r.at("error");
    }
  }
}

TEST(ListFolder, DirectoryTestFailingOtherwiseFailsTheCall) {
  TempDir t;
  FaultFs f;
  // Fails every status, so the first test of whether the path is a folder already throws. Unlike
  // the failures above, which become an answer, this one leaves list_folder as an exception.
  f.on_status = [&](const std::string& p, fs::Status*) -> bool { throw error(EACCES, p); };
  EXPECT_THROW(list(t.path(), false, f), fs::FsError);
}

TEST(ListFiles, Cases) {
  TempDir t;
  const std::string a = t.write("a.txt", "aa"), b = t.write("b.txt", "b");
  t.write("dir/x");
  struct Case {
    std::string what;
    json paths;
    std::vector<std::string> paths_out;
  };
  // Nothing is sorted or merged here, unlike in list_folder, and a path that leads to no file is
  // dropped without an error. The text of 5000 characters is past the usual Linux path limit of
  // 4096.
  std::vector<Case> cases = {
      {"null", nullptr, {}},
      {"empty list", json::array(), {}},
      {"file, folder, nothing there", json::array({t / "dir", a, t / "nope"}), {a}},
      {"given order, no sorting", json::array({b, a}), {b, a}},
      {"duplicates kept", json::array({a, a}), {a, a}},
      {"trailing separator dropped", json::array({a + "/"}), {a}},
      {"passed over: empty text, NUL, too long",
       json::array({"", a + std::string(1, '\0'), std::string(5000, 'x')}),
       {}},
      {"dot-dot kept as written", json::array({t / "dir/../b.txt"}), {t / "dir/../b.txt"}},
  };
#ifdef _WIN32
  std::cout << "note: the link cases left out: Wine creates no links\n";
#else
  symlink_at("a.txt", t / "alias.txt");
  symlink_at("gone", t / "dangling");
  cases.push_back({"a link under its own path", json::array({t / "alias.txt"}), {t / "alias.txt"}});
  cases.push_back({"passed over: a dangling link", json::array({t / "dangling"}), {}});
#endif
  for (const auto& c : cases) {
    const json r = list_files(c.paths, fs::native());
    ASSERT_EQ(r.size(), 2u) << c.what;
    ASSERT_EQ(r.at("success"), true) << c.what;
    std::vector<std::string> got;
    for (const auto& f : r.at("files")) got.push_back(f.at("path"));
    EXPECT_EQ(got, c.paths_out) << c.what;
  }
  const json two = list_files(json::array({a, a}), fs::native());
  EXPECT_EQ(two["files"][0], two["files"][1]);
  EXPECT_EQ(two["files"][0].dump(), json::object({{"path", a},
                                                  {"name", "a.txt"},
                                                  {"stem", "a"},
                                                  {"ext", ".txt"},
                                                  {"dir", t.path()},
                                                  {"size", 2}})
                                        .dump());
#ifndef _WIN32
  const json alias = list_files(json::array({t / "alias.txt"}), fs::native());
  // The two bytes of "aa" behind the link; the link's own size would be 5, the length of "a.txt".
  EXPECT_EQ(alias["files"][0].at("size"), 2);
#endif
  const json up = list_files(json::array({t / "dir/../b.txt"}), fs::native());
  // The dir is cut from the text, so it ends in ".." and is not resolved to the temporary folder.
  EXPECT_EQ(up["files"][0].at("dir"), t / "dir/..");
  EXPECT_EQ(up["files"][0].at("name"), "b.txt");
}

TEST(ListFiles, RelativePathsAndManyPaths) {
  TempDir t;
  t.write("r.txt", "r");
  InDirectory cd(t.path());
  const json r = list_files(json::array({"r.txt", "./r.txt"}), fs::native());
  ASSERT_EQ(r.at("files").size(), 2u);
  EXPECT_EQ(r["files"][0].at("path"), "r.txt");
  EXPECT_EQ(r["files"][0].at("dir"), ".");
  EXPECT_EQ(r["files"][1].at("path"), "r.txt");
  json many = json::array();
  // The odd half of the 100,000 entries name the real file and the even half nothing, which leaves
  // 50,000 records, all of the same file.
  for (int i = 0; i < 100000; ++i) many.push_back(i % 2 ? "r.txt" : "none");
  EXPECT_EQ(list_files(many, fs::native()).at("files").size(), 50000u);
}

TEST(ListFiles, CatchesNothing) {
  TempDir t;
  const std::string a = t.write("a.txt");
  // One element of the wrong type fails the whole call, even after a good path; it is not passed
  // over as a missing file is.
  EXPECT_THROW(list_files(json::array({a, 5}), fs::native()), std::exception);
  EXPECT_THROW(list_files(json::array({nullptr}), fs::native()), std::exception);
  EXPECT_THROW(list_files(json(a), fs::native()), std::exception);
  FaultFs f;
  f.on_status = [&](const std::string& p, fs::Status*) -> bool { throw error(EACCES, p); };
  EXPECT_THROW(list_files(json::array({a}), f), fs::FsError);
}

// A folder large enough to read its sizes several at a time lists as one read one at a time:
// files of many sizes, links to files, to folders and to nothing, and subfolders.
TEST(ListFolder, ManyStatusesReadAtOnceListAsOneAtATime) {
#ifdef _WIN32
  GTEST_SKIP() << "statuses are read one at a time on Windows (fs::native().concurrent_status())";
#endif
  TempDir dir;
  // Sizes run from 0 to 4 bytes by i % 5, so neighbouring files differ and a size given to the
  // wrong record would show. Every thousandth step also adds a subfolder, six in all.
  for (int i = 0; i < 6000; ++i) {
    dir.write("d/F" + std::to_string(i) + (i % 2 ? ".jpg" : ""),
              std::string(static_cast<std::size_t>(i % 5), 'x'));
    if (i % 1000 == 0) dir.write("d/sub" + std::to_string(i) + "/inner.txt", "y");
  }
#ifndef _WIN32
  const std::string d = dir.path() + "/d";
  ASSERT_EQ(symlink("F1.jpg", (d + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink("sub0", (d + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (d + "/to-nothing").c_str()), 0);
#endif
  // The reference listing, against which the native file system is compared for the flat listing
  // and the walk.
  korvane::testing::SerialFs serial;
  for (const bool walk : {false, true}) {
    const json alone = list_folder(dir.path() + "/d", walk, serial);
    ASSERT_TRUE(alone["success"].get<bool>());
    // Keeps two equally short lists from passing as equal. The flat listing on POSIX should hold
    // 6001 records: the 6000 files and "to-file".
    EXPECT_GE(alone["files"].size(), 6000U);
    EXPECT_EQ(list_folder(dir.path() + "/d", walk, fs::native()), alone) << walk;
  }
}

}  // namespace
}  // namespace korvane::listing
