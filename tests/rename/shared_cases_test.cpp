// The program's side of the rules the page decides too, read from the case tables in tests/cases
// that tests/web/units.test.mjs reads for the page: whether a new name can ever be applied and
// why not, which rows of a preview conflict, what a rename run moves, and which details a
// template reads. A case changed for one side fails here until the program agrees.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "path/join.hpp"
#include "rename/apply.hpp"
#include "rename/preview.hpp"
#include "rules/rules.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using json = nlohmann::ordered_json;

json table(const std::string& file) {
  std::ifstream in(fs_path(std::string(KORVANE_CASES_DIR) + "/" + file), std::ios::binary);
  if (!in) throw std::runtime_error("no case table " + file);
  return json::parse(in)["cases"];
}

// Whether a case is decided alike on this kind of system ("on" names the one kind it is for).
bool for_here(const json& c) {
  if (!c.contains("on")) return true;
#ifdef _WIN32
  return c["on"] == "windows";
#else
  return c["on"] == "posix";
#endif
}

// A name of the table: a text, or [text, times] pieces joined.
std::string name_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  std::string out;
  for (const json& piece : v)
    for (int k = 0; k < piece[1].get<int>(); ++k) out += piece[0].get<std::string>();
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of the folder, name to content.
std::map<std::string, std::string> folder_contents(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir.path())))
    out[utf8_of(e.path().filename())] = read_file(utf8_of(e.path()));
  return out;
}

json record(const TempDir& dir, const std::string& name) {
  return {{"path", path::join_name(dir.path(), name)}, {"name", name}, {"dir", dir.path()}};
}

// ---- a new name, fit or not ------------------------------------------------------------------

// The words of the rename's refusal that tell each verdict.
const std::map<std::string, std::string> kRefusalWords = {{"long", "çok uzun"},
                                                          {"separator", "klasör ayırıcısı"},
                                                          {"stream", "':'"},
                                                          {"device", "aygıtın adı"},
                                                          {"dot", "nokta ile bitiyor"}};

TEST(SharedCases, NewNamesAreRefusedByTheRenameAsThePageFinds) {
  for (const json& c : table("new_names.json")) {
    if (!for_here(c)) continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    const TempDir dir;
    const std::string old_name = c["old"].get<std::string>();
    const std::string new_name = name_of(c["new"]);
    const std::string verdict = c["verdict"].get<std::string>();
    dir.write(old_name, old_name);
    const json items = json::array({{{"path", dir / old_name}, {"new", new_name}}});
    const json r = rename::apply_rename(items, fs::native());
    const std::string error = r.value("error", std::string());
    if (verdict == "fit") {
      // The run may still fail where the disk refuses (a name Windows takes, under Wine on a
      // Linux file system): only the program's own refusal is the verdict.
      EXPECT_EQ(error.rfind("Yeni ad kabul edilmedi", 0), std::string::npos) << error;
    } else {
      EXPECT_FALSE(r["success"].get<bool>());
      EXPECT_EQ(error.rfind("Yeni ad kabul edilmedi: ", 0), 0u) << error;
      EXPECT_NE(error.find(kRefusalWords.at(verdict)), std::string::npos) << error;
      EXPECT_EQ(folder_contents(dir), (std::map<std::string, std::string>{{old_name, old_name}}));
    }
  }
}

// Where the rules can make the name (as a prefix to the old one), the preview computes it, and a
// name past the bound of the computation is that row's verdict, not the preview's failure.
TEST(SharedCases, NewNamesPastTheBoundAreTheRowsVerdictInThePreview) {
  for (const json& c : table("new_names.json")) {
    if (!for_here(c) || !c.value("by_rules", false)) continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    const TempDir dir;
    const std::string old_name = c["old"].get<std::string>();
    const std::string new_name = name_of(c["new"]);
    ASSERT_EQ(new_name.substr(new_name.size() - old_name.size()), old_name);
    const json rules = {{"prefix", new_name.substr(0, new_name.size() - old_name.size())}};
    const json r =
        rename::preview_rename(json::array({record(dir, old_name)}), rules, fs::native());
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump();
    const json& row = r["results"][0];
    if (new_name.size() > rules::kNameBound) {
      EXPECT_EQ(c["verdict"], "long");
      EXPECT_EQ(row.value("unfit", std::string()).rfind("Yeni ad çok uzun: ", 0), 0u) << row.dump();
      EXPECT_TRUE(row["changed"].get<bool>());
      EXPECT_FALSE(row["conflict"].get<bool>());
    } else {
      // The page decides these from the name the preview gives.
      EXPECT_FALSE(row.contains("unfit"));
      EXPECT_EQ(row["new"], new_name);
    }
  }
}

TEST(SharedCases, ATooLongNameLeavesTheOtherRowsOfThePreviewAsTheyWere) {
  const TempDir dir;
  for (const char* name : {"a.txt", "L.txt", "b.txt", "M.txt"}) dir.write(name);
  json files = json::array(
      {record(dir, "a.txt"), record(dir, "L.txt"), record(dir, "b.txt"), record(dir, "M.txt")});
  // The file b.txt is given the rules input "a.txt": its target is the one row 0 takes.
  files[2]["name"] = "a.txt";
  // Only L and M grow past the bound.
  const json rules = {{"mode", "regex"}, {"find", "^[LM]$"}, {"replace", std::string(5000, 'x')}};
  const json r = rename::preview_rename(files, rules, fs::native());
  ASSERT_TRUE(r["success"].get<bool>()) << r.dump().substr(0, 400);
  const json& rows = r["results"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["new"], "a.txt");
  EXPECT_FALSE(rows[0]["conflict"].get<bool>());
  EXPECT_EQ(rows[2]["new"], "a.txt");
  EXPECT_TRUE(rows[2]["conflict"].get<bool>());
  EXPECT_FALSE(rows[0].contains("unfit"));
  for (const std::size_t i : {std::size_t{1}, std::size_t{3}}) {
    EXPECT_EQ(rows[i]["unfit"], "Yeni ad çok uzun: 4096 bayttan fazla, en çok 255.");
    EXPECT_EQ(rows[i]["new"], "");
    EXPECT_EQ(rows[i]["target"], "");
    EXPECT_TRUE(rows[i]["changed"].get<bool>());
    // Two rows past the bound share no target: neither conflicts.
    EXPECT_FALSE(rows[i]["conflict"].get<bool>());
  }
  EXPECT_EQ(r["changed"], 2);
  EXPECT_EQ(r["conflicts"], 1);
}

// ---- a conflict ------------------------------------------------------------------------------

TEST(SharedCases, ConflictsAreMarkedAsThePageExplainsThem) {
  for (const json& c : table("conflicts.json")) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const TempDir dir;
    json files = json::array();
    for (const json& f : c["files"]) {
      const std::string name = f["name"].get<std::string>();
      dir.write(name, name);
      if (!f.value("excluded", false)) files.push_back(record(dir, name));
    }
    for (const json& u : c.value("unlisted", json::array())) {
      const std::string name = u.get<std::string>();
      if (name.back() == '/')
        std::filesystem::create_directory(fs_path(dir / name.substr(0, name.size() - 1)));
      else
        dir.write(name, name);
    }
    const json r = rename::preview_rename(files, c["rules"], fs::native());
    ASSERT_TRUE(r["success"].get<bool>()) << r.dump();
    ASSERT_EQ(r["results"].size(), c["rows"].size());
    for (std::size_t i = 0; i < c["rows"].size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(r["results"][i]["new"], c["rows"][i]["new"]);
      EXPECT_EQ(r["results"][i]["conflict"], c["rows"][i]["conflict"]);
    }
  }
}

// ---- what a run moved ------------------------------------------------------------------------

TEST(SharedCases, RunsMoveWhatThePageAccountsFor) {
  for (const json& c : table("runs.json")) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const TempDir dir;
    for (const json& f : c["before"]) dir.write(f.get<std::string>(), f.get<std::string>());
    json items = json::array();
    for (const json& it : c["items"])
      items.push_back({{"path", dir / it["old"].get<std::string>()}, {"new", it["new"]}});
    const json r = rename::apply_rename(items, fs::native());
    if (c.value("failed", false)) {
      EXPECT_FALSE(r["success"].get<bool>());
      EXPECT_TRUE(r.contains("error"));
      EXPECT_FALSE(r.contains("message"));
    } else {
      ASSERT_TRUE(r.contains("message")) << r.dump();
      std::size_t moved = 0;
      for (const json& m : c["moved"])
        if (m.get<bool>()) ++moved;
      EXPECT_EQ(r["renamed"], moved);
      std::vector<std::string> kinds;
      for (const json& e : r["errors"]) {
        const std::string text = e.get<std::string>();
        kinds.push_back(text.rfind("Bulunamadı: ", 0) == 0 ? "missing"
                        : text.rfind("Çakışma: ", 0) == 0  ? "held"
                                                           : text);
      }
      EXPECT_EQ(kinds, c["errors"].get<std::vector<std::string>>());
    }
    const auto after = c["after"].get<std::map<std::string, std::string>>();
    EXPECT_EQ(folder_contents(dir), after);
  }
}

// ---- the details a template reads ------------------------------------------------------------

// The page sends its records' details with the keys the rules read alone, so the two must agree.
TEST(SharedCases, ATemplateReadsTheDetailKeysThePageSends) {
  for (const json& c : table("detail_keys.json")) {
    const json given = {{"mode", "template"}, {"details", true}, {"template", c["template"]}};
    rules::Rules rules(given);
    const rules::Needs needs = rules.needs();
    EXPECT_EQ(json(needs.detail_keys), c["keys"]) << c["name"].get<std::string>();
    EXPECT_EQ(needs.detail_groups != 0, !c["keys"].empty()) << c["name"].get<std::string>();
  }
}

}  // namespace
}  // namespace korvane::testing
