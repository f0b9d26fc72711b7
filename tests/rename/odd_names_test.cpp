// A name no text encoding covers, carried exactly from the listing to the preview to the rename,
// over the JSON texts the page exchanges with the bridge: on Windows a name holding a lone
// surrogate (NTFS keeps any 16-bit units), on POSIX a name holding a byte that is not UTF-8.
// Both reach the page as a lone surrogate escape and come back to name the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

}  // namespace
}  // namespace korvane::app
