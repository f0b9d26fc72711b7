// A name no text encoding covers, carried exactly from the listing to the preview to the rename,
// over the JSON texts the page exchanges with the bridge: on Windows a name holding a lone
// surrogate (NTFS keeps any 16-bit units), on POSIX a name holding a byte that is not UTF-8.
// Both reach the page as a lone surrogate escape and come back to name the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/bridge.hpp"
#include "app/json_codec.hpp"
#include "path/join.hpp"
#include "support/temp_dir.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace korvane::app {
namespace {

using korvane::testing::TempDir;

#ifdef _WIN32
// "a", the lone high surrogate U+D800, then `tail`: made with CreateFileW, as no narrow call can.
const std::wstring odd_name(const std::wstring& tail) {
  return std::wstring(L"a") + wchar_t(0xD800) + tail;
}
const std::string odd_text = "a\xED\xA0\x80";  // its WTF-8 form in the program
const std::string odd_escape = "a\\ud800";     // and in the JSON texts

// False when the system will not make the name: Wine keeps its files on a Linux file system under
// UTF-8 names, and a lone surrogate has no UTF-8 form (CreateFileW fails there, error 2).
bool create(const std::string& dir, const std::wstring& name) {
  const std::wstring path = korvane::testing::fs_path(dir).wstring() + L"\\" + name;
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

// Whether the folder holds an entry of exactly these units (no stand-in, no second spelling).
bool holds(const std::string& dir, const std::wstring& name) {
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW((korvane::testing::fs_path(dir).wstring() + L"\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do found = found || name == d.cFileName;
  while (::FindNextFileW(h, &d));
  ::FindClose(h);
  return found;
}
#else
const std::string odd_name(const std::string& tail) {
  return "a\xE9" + tail;
}
const std::string odd_text = "a\xE9";
const std::string odd_escape = "a\\udce9";

bool create(const std::string& dir, const std::string& name) {
  return static_cast<bool>(std::ofstream(path::join_name(dir, name)) << "x");
}

bool holds(const std::string& dir, const std::string& name) {
  struct stat st {};
  return ::lstat(path::join_name(dir, name).c_str(), &st) == 0;
}
#endif

TEST(OddNames, ListPreviewAndApplyKeepTheNameExactly) {
  TempDir dir;
#ifdef _WIN32
  if (!create(dir.path(), odd_name(L"b.txt")))
    GTEST_SKIP() << "this system makes no file named with a lone surrogate (Wine keeps names "
                    "as UTF-8 on the Linux host; NTFS would take it)";
  const std::wstring old_name = odd_name(L"b.txt"), new_name = odd_name(L"c.txt");
#else
  ASSERT_TRUE(create(dir.path(), odd_name("b.txt")));
  const std::string old_name = odd_name("b.txt"), new_name = odd_name("c.txt");
#endif

  // The listing: the page sees the name with its surrogate escaped, nothing replaced.
  const std::string listed = dispatch_text("list_folder", dump_json(json::array({dir.path()})));
  EXPECT_NE(listed.find(odd_escape + "b.txt"), std::string::npos) << listed;
  const json listing = parse_json(listed);
  ASSERT_EQ(listing.at("success"), true) << listed;
  ASSERT_EQ(listing.at("files").size(), 1u) << listed;
  const json file = listing["files"][0];
  EXPECT_EQ(file.at("name"), odd_text + "b.txt");

  // The preview, with the records exactly as the page got them back.
  const json rules = {{"find", "b"}, {"replace", "c"}};
  const std::string previewed =
      dispatch_text("preview_rename", dump_json(json::array({listing["files"], rules})));
  EXPECT_NE(previewed.find(odd_escape + "c.txt"), std::string::npos) << previewed;
  const json preview = parse_json(previewed);
  ASSERT_EQ(preview.at("success"), true) << previewed;
  const json row = preview["results"][0];
  EXPECT_EQ(row.at("new"), odd_text + "c.txt");
  EXPECT_EQ(row.at("changed"), true);
  EXPECT_EQ(row.at("conflict"), false);

  // The rename of the row the preview gave, and the disk holds the new name's exact units.
  const json items = json::array({{{"path", row["path"]}, {"new", row["new"]}}});
  const json applied = parse_json(dispatch_text("apply_rename", dump_json(json::array({items}))));
  EXPECT_EQ(applied.at("success"), true) << dump_json(applied);
  EXPECT_EQ(applied.at("renamed"), 1);
  EXPECT_TRUE(holds(dir.path(), new_name));
  EXPECT_FALSE(holds(dir.path(), old_name));
}

// Names that end in a dot or a space exist on NTFS (made by WSL, ntfs-3g, archives, tools that
// use the long-path prefix), though Windows' usual path handling strips those characters: each
// such name must reach the system whole, or another file is reached (or none). Made here as the
// system holds them (on Windows through the long-path prefix), each with its own content.
#ifdef _WIN32
std::wstring exact_path(const std::string& dir, const std::string& name) {
  return korvane::testing::exact_path(path::join_name(dir, name));
}

void make_folder(const std::string& dir, const std::string& name) {
  ASSERT_TRUE(::CreateDirectoryW(exact_path(dir, name).c_str(), nullptr)) << name;
}

void put(const std::string& dir, const std::string& name, const std::string& content) {
  HANDLE h = ::CreateFileW(exact_path(dir, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  ::CloseHandle(h);
}

// The content of exactly that name, or "<none>".
std::string content_of(const std::string& dir, const std::string& name) {
  HANDLE h = ::CreateFileW(exact_path(dir, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  char buf[256];
  DWORD n = 0;
  ::ReadFile(h, buf, sizeof buf, &n, nullptr);
  ::CloseHandle(h);
  return std::string(buf, n);
}
#else
void make_folder(const std::string& dir, const std::string& name) {
  ASSERT_EQ(::mkdir(path::join_name(dir, name).c_str(), 0755), 0) << name;
}

void put(const std::string& dir, const std::string& name, const std::string& content) {
  ASSERT_TRUE(static_cast<bool>(std::ofstream(path::join_name(dir, name)) << content)) << name;
}

std::string content_of(const std::string& dir, const std::string& name) {
  std::ifstream in(path::join_name(dir, name));
  if (!in) return "<none>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

json call(const char* op, const json& args) {
  return parse_json(dispatch_text(op, dump_json(args)));
}

TEST(OddNames, FinalDotsAndSpacesReachTheFileSoNamed) {
  struct Case {
    std::string what;
    std::string folder;  // the subfolder that holds the file, "" for none
    std::string old_name, new_name;
    std::string neighbour;  // a file beside it that the stripped name would reach, "" for none
    // new_name: what the rules below make of old_name (a prefix "n", the extension ".txt")
  };
  const std::vector<Case> cases = {
      {"a final dot beside the name without it", "", "notes.", "nnotes.txt", "notes"},
      {"final dots and a space beside the bare name", "", "x .. ", "nx.txt", "x"},
      {"a final space", "", "report ", "nreport.txt", "report"},
      {"a folder ending in a space", "sp ", "a.txt", "na.txt", ""},
      {"a file ending in a space in a folder ending in one", "x y.z ", "f.txt ", "nf.txt", ""},
      {"a folder ending in a dot beside the bare folder", "d.", "in.txt", "nin.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string where = dir.path();
    if (!c.folder.empty()) {
      make_folder(dir.path(), c.folder);
      where = path::join_name(dir.path(), c.folder);
      // The folder the stripped name would reach, holding a file of the same name.
      if (!c.folder.empty() && c.folder.back() == '.') {
        make_folder(dir.path(), c.folder.substr(0, c.folder.size() - 1));
        put(path::join_name(dir.path(), c.folder.substr(0, c.folder.size() - 1)), c.old_name,
            "other");
      }
    }
    put(where, c.old_name, "mine");
    if (!c.neighbour.empty()) put(where, c.neighbour, "other");

    // The listing of the folder that holds the file, as the page asks for it.
    const json listing = call("list_folder", json::array({where}));
    ASSERT_EQ(listing.at("success"), true) << dump_json(listing);
    json mine;
    for (const json& f : listing.at("files"))
      if (f.at("name") == c.old_name) mine = f;
    ASSERT_FALSE(mine.is_null()) << dump_json(listing);
    EXPECT_EQ(mine.at("size"), 4) << "the size read is of another file";

    // The preview of its new name: no failure, no conflict.
    const json rules = {{"prefix", "n"}, {"new_ext", "txt"}};
    const json preview = call("preview_rename", json::array({json::array({mine}), rules}));
    ASSERT_EQ(preview.at("success"), true) << dump_json(preview);
    ASSERT_EQ(preview["results"][0].at("new"), c.new_name) << dump_json(preview);
    EXPECT_EQ(preview["results"][0].at("conflict"), false);

    // The rename moves that file and no other.
    const json items = json::array({{{"path", mine["path"]}, {"new", c.new_name}}});
    const json applied = call("apply_rename", json::array({items}));
    EXPECT_EQ(applied.at("success"), true) << dump_json(applied);
    EXPECT_EQ(content_of(where, c.new_name), "mine");
    EXPECT_EQ(content_of(where, c.old_name), "<none>");
    if (!c.neighbour.empty()) {
      EXPECT_EQ(content_of(where, c.neighbour), "other");
    }
    if (!c.folder.empty() && c.folder.back() == '.') {
      const std::string bare = path::join_name(dir.path(), c.folder.substr(0, c.folder.size() - 1));
      EXPECT_EQ(content_of(bare, c.old_name), "other");
      EXPECT_EQ(content_of(bare, c.new_name), "<none>");
    }
  }
}

// A rule whose new name is a device name of Windows previews like any other row (the name is
// looked for as a file, never opened as the device), and the rename refuses it before anything
// moves. Beside it a row of an ordinary name, which a failing preview took down with it.
TEST(OddNames, DeviceNamesPreviewAsNames) {
  for (const std::string device : {"CON", "CONIN$", "AUX", "nul", "COM1", "PRN", "LPT1"}) {
    SCOPED_TRACE(device);
    TempDir dir;
    put(dir.path(), "a", "mine");
    put(dir.path(), "b.txt", "other");
    const json listing = call("list_folder", json::array({dir.path()}));
    ASSERT_EQ(listing.at("success"), true) << dump_json(listing);
    const json rules = {{"find", "a"}, {"replace", device}};
    const json preview = call("preview_rename", json::array({listing["files"], rules}));
    ASSERT_EQ(preview.at("success"), true) << dump_json(preview);
    const json rows = preview.at("results");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("new"), device);
    EXPECT_EQ(rows[0].at("conflict"), false);
    EXPECT_EQ(rows[1].at("new"), "b.txt");
    const json items = json::array({{{"path", rows[0]["path"]}, {"new", device}}});
    const json applied = call("apply_rename", json::array({items}));
#ifdef _WIN32
    EXPECT_EQ(applied.at("success"), false) << dump_json(applied);
    EXPECT_NE(applied.value("error", "").find("aygıtın adı"), std::string::npos)
        << dump_json(applied);
    EXPECT_EQ(content_of(dir.path(), "a"), "mine");
#else
    EXPECT_EQ(applied.at("success"), true) << dump_json(applied);
    EXPECT_EQ(content_of(dir.path(), device), "mine");
#endif
  }
}

}  // namespace
}  // namespace korvane::app
