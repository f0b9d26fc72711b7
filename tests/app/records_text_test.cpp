// The page's short form of a preview's records, written out: the very text of the whole list.
#include "app/records_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/json_codec.hpp"

namespace korvane::app {
namespace {

struct Record {
  std::string name, dir, sep;
};

// The short form and the whole list's text, each text written by dump_json (whose escapes are
// those of JSON.stringify).
std::pair<std::string, std::string> forms(const std::vector<Record>& records) {
  json whole = json::array();
  json dirs = json::array();
  json parts = json::array();
  for (const Record& r : records) {
    json rec = json::object();
    rec["name"] = r.name;
    rec["dir"] = r.dir;
    rec["path"] = r.dir + r.sep + r.name;
    whole.push_back(rec);
    std::size_t d = 0;
    while (d < dirs.size() && dirs[d] != r.dir) ++d;
    if (d == dirs.size()) dirs.push_back(r.dir);
    parts.push_back(d);
    parts.push_back(r.name);
  }
  return {dump_json(json::array({records.empty() ? "/" : records[0].sep, dirs, parts})),
          dump_json(whole)};
}

TEST(RecordsText, WritesTheWholeListsText) {
  const std::vector<std::pair<const char*, std::vector<Record>>> cases = {
      {"one folder", {{"a.txt", "/tmp/x", "/"}, {"b.txt", "/tmp/x", "/"}}},
      {"several folders", {{"a", "/x", "/"}, {"b", "/y/z", "/"}, {"c", "/x", "/"}}},
      {"escapes in names and folders",
       {{"q\"b\\c\n\t\x01.txt", "/d\"ir\\", "/"}, {"\xC3\xA7\xF0\x9F\x98\x80", "/d\"ir\\", "/"}}},
      {"the root and no folder", {{"a", "", "/"}, {"b", "/", "/"}}},
      {"Windows separators",
       {{"a.txt",
         "C:\\Kullan\xC4\xB1"
         "c\xC4\xB1",
         "\\"}}},
      {"no records", {}},
  };
  for (const auto& [name, records] : cases) {
    const auto [short_form, whole] = forms(records);
    EXPECT_EQ(expand_records(short_form), whole) << name << ": " << short_form;
  }
#ifndef _WIN32
  // A byte that is not UTF-8 travels as a lone surrogate escape, kept as written.
  EXPECT_EQ(expand_records(R"(["/",["/d\udc80"],[0,"n\udcff"]])"),
            R"([{"name":"n\udcff","dir":"/d\udc80","path":"/d\udc80/n\udcff"}])");
#endif
}

TEST(RecordsText, RefusesAnyOtherShape) {
  for (const char* bad :
       {"", "[]", R"(["/"])", R"(["x",[],[]])", R"(["\/",[],[]])", R"(["/",[],[0,"a"]])",
        R"(["/",["/d"],[1,"a"]])", R"(["/",["/d"],[0]])", R"(["/",["/d"],[0,"a",]])",
        R"(["/",["/d"],["0","a"]])", R"(["/",["/d"],[00,"a"]])", R"(["/",["/d"],[0,"a"]] )",
        R"(["/",["/d"],[0,"a"]],)", R"(["/",["/d],[0,"a"]])", R"(["/",["/d"],[0,"a\"]])",
        R"(["/",["/d"],[-1,"a"]])", R"(["/",["/d"],[0,5]])"}) {
    EXPECT_EQ(expand_records(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace korvane::app
