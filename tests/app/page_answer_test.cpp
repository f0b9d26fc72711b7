// The window page's compact preview answer against the documented one: decoded as the page
// decodes it (src/web/preload.js), it must give the very text preview_rename answers for the same
// records and rules, and where the compact form does not apply the answer is that text itself.
#include "app/page_answer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/api.hpp"
#include "app/bridge.hpp"
#include "app/json_codec.hpp"
#include "support/temp_dir.hpp"

namespace korvane::app {
namespace {

using korvane::testing::TempDir;

std::string failed_or(const std::function<std::string()>& answer) {
  try {
    return answer();
  } catch (const CallFailed& e) {
    return std::string("failed: ") + e.what();
  }
}

// The compact answer as the page reads it back into the documented answer, for the records
// `list`; any other text unchanged. A new name or a target 0 comes from the record's own texts.
std::string decoded(const std::string& answer, std::string_view list,
                    std::size_t rows_per_line = kRowsPerLine) {
  if (answer.empty() || answer[0] != '[') return answer;
  // The lines: the counts, the rows kRowsPerLine a line, the rows' unfit and notes.
  std::vector<json> lines;
  for (std::size_t at = 0; at <= answer.size();) {
    const std::size_t end = std::min(answer.find('\n', at), answer.size());
    lines.push_back(parse_json(std::string_view(answer).substr(at, end - at)));
    at = end + 1;
  }
  const json records = parse_json(list);
  EXPECT_GE(lines.size(), 2U);
  EXPECT_EQ(lines.front().at(2), records.size());
  json rows = json::array();
  for (std::size_t l = 1; l + 1 < lines.size(); ++l) {
    const std::size_t size = lines[l].size();
    EXPECT_TRUE(size == 3 * rows_per_line ||
                (l + 2 == lines.size() && size > 0 && size < 3 * rows_per_line && size % 3 == 0))
        << "line " << l << " of " << lines.size() << ": " << size;
    for (json& v : lines[l]) rows.push_back(std::move(v));
  }
  const json value = json::array({lines.front().at(0), lines.front().at(1), rows, lines.back()});
  EXPECT_EQ(rows.size(), 3 * records.size());
  json results = json::array();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& path = records[i].at("path").get_ref<const std::string&>();
    const std::string& name = records[i].at("name").get_ref<const std::string&>();
    const json& n = rows.at(3 * i);
    const std::string new_name = n.is_number() ? name : n.get<std::string>();
    const json& t = rows.at(3 * i + 1);
    const std::string target =
        t.is_number() ? path.substr(0, path.size() - name.size()) + new_name : t.get<std::string>();
    const int flags = rows.at(3 * i + 2).get<int>();
    json item = json::object();
    item["path"] = path;
    item["old"] = name;
    item["new"] = new_name;
    item["changed"] = (flags & 1) != 0;
    item["conflict"] = (flags & 2) != 0;
    item["target"] = target;
    results.push_back(std::move(item));
  }
  for (const json& extra : value.at(3)) {
    json& item = results.at(extra.at(0).get<std::size_t>());
    if (!extra.at(1).get_ref<const std::string&>().empty()) item["unfit"] = extra.at(1);
    if (!extra.at(2).get_ref<const std::string&>().empty()) item["note"] = extra.at(2);
  }
  json whole = json::object();
  whole["success"] = true;
  whole["results"] = std::move(results);
  whole["changed"] = value.at(0);
  whole["conflicts"] = value.at(1);
  return dump_json(whole);
}

class PageAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.txt", "held.txt", "çiğ.txt"}) dir_.write(name, "x");
    folder_ = dump_json(json(dir_.path())).substr(1);
    folder_.pop_back();  // the folder as it stands inside a JSON text
  }
  // `{D}` stands for the folder, `{S}` for the system's separator, as they stand in JSON text.
  std::string fill(std::string text) const {
    for (std::size_t at; (at = text.find("{D}")) != std::string::npos;)
      text.replace(at, 3, folder_);
#ifdef _WIN32
    const std::string separator = "\\\\";
#else
    const std::string separator = "/";
#endif
    for (std::size_t at; (at = text.find("{S}")) != std::string::npos;)
      text.replace(at, 3, separator);
    return text;
  }
  TempDir dir_;
  std::string folder_;
};

constexpr const char* kRules = R"({"mode":"regex","find":"^(a|b)$","replace":"held"})";

TEST_F(PageAnswers, DecodeToTheDocumentedAnswer) {
  struct Case {
    const char* name;
    std::string files;
    std::string rules = kRules;
    bool compact = true;  // whether the compact form applies
  };
  const std::string long_name = std::string(5000, 'x');
  const std::vector<Case> cases = {
      {"a held target, a free one, a name kept",
       R"([{"name":"a.txt","dir":"{D}","path":"{D}/a.txt"},{"name":"c.txt","dir":"{D}","path":"{D}/c.txt"},)"
       R"({"name":"held.txt","dir":"{D}","path":"{D}/held.txt"}])",
       R"({"mode":"regex","find":"^(a|c)$","replace":"held"})"},
      {"two rows of one target",
       R"([{"name":"a.txt","dir":"{D}","path":"{D}/a.txt"},{"name":"b.txt","dir":"{D}","path":"{D}/b.txt"}])"},
      {"escapes, pairs, lone surrogates and raw UTF-8",
       R"([{"path":"{D}/q\"\\\/\b\f\n\r\t.txt","name":"q\"\\\/\b\f\n\r\t.txt","dir":"{D}"},)"
       R"({"path":"{D}/\u00e7\ud83d\ude00\udc80.txt","name":"\u00e7\ud83d\ude00\udc80.txt","dir":"{D}"},)"
       R"({"path":"{D}/çiğ.txt","name":"çiğ.txt","dir":"{D}"}])",
       R"({"mode":"regex","find":"\\.txt$","replace":"\u00e7\udcff.md"})"},
      {"a name ending in a broken sequence after one that is whole",
       R"([{"path":"{D}/\u00e7","name":"\u00e7","dir":"{D}"},{"path":"{D}/x\udcc3","name":"x\udcc3","dir":"{D}"}])",
       R"({"mode":"regex","find":"$","replace":"\udca7"})"},
      {"a folder written with a trailing separator (the target is normalised)",
       R"([{"name":"a.txt","dir":"{D}/","path":"{D}//a.txt"}])"},
      {"a path whose last part is not the name",
       R"([{"name":"b.txt","dir":"{D}","path":"{D}/a.txt"}])"},
      {"a name that ends the path inside a part",
       R"([{"name":"a.txt","dir":"{D}","path":"{D}/ba.txt"}])"},
      {"no dir, a null dir, an empty dir, a relative path",
       R"([{"path":"a.txt","name":"a.txt","dir":null},{"path":"b","name":"b","dir":""},)"
       R"({"path":"held.txt","name":"held.txt"}])"},
      {"a name too long to compute",
       R"([{"name":"a.txt","dir":"{D}","path":"{D}/a.txt"},)"
       R"({"name":"b.txt","dir":"{D}","path":"{D}/b.txt"}])",
       R"({"mode":"regex","find":"^a$","replace":")" + long_name + R"("})"},
      {"Windows separators", R"([{"name":"a.txt","dir":"C:\\k","path":"C:\\k\\a.txt"}])"},
      {"no records", "[]"},
      // The documented answer where the compact form does not apply.
      {"rules of no mode the program knows (no dir: the target is the name alone)",
       R"([{"path":"{D}/a.txt","name":"a.txt"}])", R"({"mode":"nonsense"})"},
      {"a row the rules refuse", R"([{"path":"{D}/a.txt","name":"a.txt"}])",
       R"({"mode":"regex","find":"(","replace":""})", false},
      {"a key given twice", R"([{"path":"{D}/a.txt","name":"a.txt","name":"b.txt"}])", kRules,
       false},
      {"no name", R"([{"path":"{D}/a.txt"}])", kRules, false},
      {"a name that is not text", R"([{"path":"{D}/a.txt","name":7}])", kRules, false},
      {"records with details", R"([{"path":"{D}/a.txt","name":"a.txt","details":{"size":1}}])",
       kRules, false},
      {"a record that is not an object", R"([{"path":"{D}/a.txt","name":"a"},5])", kRules, false},
      {"files an object", R"({"path":"x"})", kRules, false},
  };
  for (const Case& c : cases) {
    const std::string list = fill(c.files);
    const std::string documented = failed_or(
        [&] { return dispatch_text("preview_rename", "[" + list + "," + c.rules + "]"); });
    const PageRecords kept(list);
    // Asked twice, as with two keystrokes: the records are read once.
    for (int ask = 0; ask < 2; ++ask) {
      const std::string answer = failed_or([&] { return kept.preview(c.rules); });
      EXPECT_EQ(!answer.empty() && answer[0] == '[', c.compact) << c.name << ": " << answer;
      if (c.compact)
        EXPECT_EQ(decoded(answer, list), documented) << c.name << ": " << answer;
      else
        EXPECT_EQ(answer, documented) << c.name;
    }
    EXPECT_EQ(kept.list(), list) << c.name;
  }
}

TEST_F(PageAnswers, CarryOnlyWhatThePageLacks) {
  // A kept name and a target that follows from the path are written as 0; the rest in full. The
  // first row's target is held on disk, the third's taken by the first.
  const std::string list = fill(
      R"([{"name":"a.txt","dir":"{D}","path":"{D}{S}a.txt"},{"name":"c.txt","dir":"{D}","path":"{D}{S}c.txt"},)"
      R"({"name":"b.txt","dir":"{D}{S}","path":"{D}{S}{S}b.txt"}])");
  const std::string answer =
      PageRecords(list).preview(R"({"mode":"regex","find":"^(a|b)$","replace":"held"})");
  EXPECT_EQ(answer, fill("[2,2,3]\n"
                         R"(["held.txt",0,3,0,0,0,"held.txt","{D}{S}held.txt",3])"
                         "\n[]"));
}

TEST_F(PageAnswers, ALaterFileIsSeenByTheNextPreview) {
  // The records are kept between previews, what the disk holds is not: a file made between two
  // keystrokes is a conflict at the next.
  const std::string list = fill(R"([{"name":"a.txt","dir":"{D}","path":"{D}{S}a.txt"}])");
  const PageRecords kept(list);
  const std::string rules = R"({"mode":"regex","find":"^a$","replace":"new"})";
  EXPECT_EQ(kept.preview(rules), "[1,0,1]\n[\"new.txt\",0,1]\n[]");
  dir_.write("new.txt", "x");
  EXPECT_EQ(kept.preview(rules), "[1,1,1]\n[\"new.txt\",0,3]\n[]");
}

TEST_F(PageAnswers, LongAnswersComeInLinesOfRows) {
  // Rows a line at a time, the last line shorter, an unfit row's verdict past the first line.
  std::string list = "[";
  for (int i = 0; i < 7; ++i) {
    const std::string name = "r" + std::to_string(i);
    list += (i ? "," : "") +
            fill(R"({"name":")" + name + R"(","dir":"{D}","path":"{D}{S})" + name + "\"}");
  }
  list += "]";
  const std::string rules =
      R"({"mode":"regex","find":"^r(1|5)$","replace":")" + std::string(5000, 'x') + R"("})";
  const std::string args = "[" + list + "," + rules + "]";  // the records view it
  const std::string documented = dispatch_text("preview_rename", args);
  PreviewRequest request;
  ASSERT_TRUE(read_preview_request(args, request));
  const rename::Preview preview = Api().preview_rename(request.files, request.rules);
  std::string answer;
  ASSERT_TRUE(write_page_preview(preview, request.files, answer, text::native_name_form, 3));
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 4) << answer;
  EXPECT_EQ(decoded(answer, list, 3), documented) << answer;
}

// The compact listing as the page reads it back into the documented answer; any other text
// unchanged.
std::string decoded_listing(const std::string& answer) {
  if (answer.empty() || answer[0] != '[') return answer;
  const json value = parse_json(answer);
  const json& dirs = value.at(1);
  const json& rows = value.at(2);
  EXPECT_EQ(rows.size() % 5, 0U);
  json files = json::array();
  for (std::size_t k = 0; k + 4 < rows.size(); k += 5) {
    const std::string dir = dirs.at(rows.at(k).get<std::size_t>()).get<std::string>();
    const std::string name = rows.at(k + 1).get<std::string>();
    const json& p = rows.at(k + 3);
    const std::string path =
        p.is_number() ? dir + (p.get<int>() == 0 ? "/" : "\\") + name : p.get<std::string>();
    std::string stem = name, ext;
    if (rows.at(k + 4).is_number()) {
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
      }
    } else {
      stem = rows.at(k + 4).at(0).get<std::string>();
      ext = rows.at(k + 4).at(1).get<std::string>();
    }
    json f = json::object();
    f["path"] = path;
    f["name"] = name;
    f["stem"] = stem;
    f["ext"] = ext;
    f["dir"] = dir;
    f["size"] = rows.at(k + 2);
    files.push_back(std::move(f));
  }
  json whole = json::object();
  whole["success"] = true;
  whole["files"] = std::move(files);
  if (!value.at(0).is_null()) whole["folder"] = value.at(0);
  return dump_json(whole);
}

TEST_F(PageAnswers, ListingsDecodeToTheDocumentedAnswer) {
  for (const char* name :
       {".profile", "a.", "a.tar.gz", "sub/b.txt", "sub/deeper/c", "x.y.", "boş ad.md"})
    dir_.write(name, "abc");
#ifndef _WIN32
  dir_.write("bad\xff.txt", "");  // not UTF-8: a lone surrogate in the texts
#endif
  const std::string d = dump_json(json(dir_.path()));
  struct Case {
    const char* name;
    const char* op;
    std::string args;
    bool compact = true;
  };
  const std::vector<Case> cases = {
      {"a folder", "list_folder", "[" + d + "]"},
      {"a folder with its subfolders", "list_folder", "[" + d + ",true]"},
      {"picked files, one missing", "list_files",
       "[[" + dump_json(json(dir_ / "a.tar.gz")) + "," + dump_json(json(dir_ / "none")) + "," +
           dump_json(json(dir_ / "sub/b.txt")) + "]]"},
      {"no files", "list_files", "[[]]"},
      {"a folder that is not there", "list_folder", "[" + dump_json(json(dir_ / "none")) + "]",
       false},
      {"too many arguments", "list_folder", "[" + d + ",true,1]", false},
      {"not JSON", "list_folder", "[", false},
      {"another operation", "open_folder", "[1,2,3]", false},
  };
  for (const Case& c : cases) {
    const std::string documented = failed_or([&] { return dispatch_text(c.op, c.args); });
    std::shared_ptr<const PageRecords> records;
    const std::string answer = failed_or([&] {
      PageListing listed = page_listing(c.op, c.args);
      records = listed.records;
      return listed.answer;
    });
    EXPECT_EQ(!answer.empty() && answer[0] == '[', c.compact) << c.name << ": " << answer;
    EXPECT_EQ(decoded_listing(answer), documented) << c.name << ": " << answer;
    // The records kept are those the page would send: {name, dir, path} of each file, in order.
    ASSERT_EQ(records != nullptr, c.compact) << c.name;
    if (!records) continue;
    json sent = json::array();
    const json whole = parse_json(documented);
    for (const json& f : whole.at("files")) {
      json r = json::object();
      r["name"] = f.at("name");
      r["dir"] = f.at("dir");
      r["path"] = f.at("path");
      sent.push_back(std::move(r));
    }
    EXPECT_EQ(records->list(), dump_json(sent)) << c.name;
  }
}

}  // namespace
}  // namespace korvane::app
