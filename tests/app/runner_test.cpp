// The headless runner as a process: one answer line per request line, whatever the line holds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using json = nlohmann::ordered_json;
using korvane::testing::TempDir;

// Runs the bridge in a working directory that holds only `seed.txt`.
std::vector<std::string> run_bridge(const std::string& input, int* status) {
  TempDir io;
  const std::string in = io.write("in.txt", input);
  const std::string out = io / "out.txt";
  io.write("work/seed.txt");
  const std::string command = std::string("cd '") + io.path() + "/work' && '" + KORVANE_BRIDGE_BIN +
                              "' < '" + in + "' > '" + out + "'";
  *status = std::system(command.c_str());
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

TEST(Runner, AnswersEveryLineAndEndsWithZero) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"op":"list_files","args":[null]})",
       R"({"ok":true,"value":{"success":true,"files":[]}})"},
      {R"({"op":"_apply_rules","args":["a",0,null]})", ""},
      {R"({"op":"nope","args":[]})", ""},
      {"not json", ""},
      {R"([1,2])", ""},
      {R"({"op":"list_folder"})", ""},
      {R"({"op":"select_folder","args":[]})", ""},  // no window here
      {R"({"op":"preview_rename","args":[[],null]})",
       R"({"ok":true,"value":{"success":true,"results":[],"changed":0,"conflicts":0}})"},
      {R"({"op":"list_folder","args":["\u0000x"]})",
       R"({"ok":true,"value":{"success":false,"error":"Klasör bulunamadı."}})"},
  };
  std::string input;
  for (const auto& c : cases) input += c.first + "\n";
  int status = -1;
  const auto lines = run_bridge(input, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    if (!cases[i].second.empty()) {
      EXPECT_EQ(lines[i], cases[i].second);
    } else {
      const json reply = json::parse(lines[i]);
      EXPECT_EQ(reply["ok"], false);
      EXPECT_FALSE(reply["error"].get<std::string>().empty());
    }
  }
}

TEST(Runner, RelativePathsResolveAgainstItsWorkingDirectory) {
  int status = -1;
  const auto lines = run_bridge(R"({"op":"list_folder","args":[""]})"
                                "\n",
                                &status);
  ASSERT_EQ(lines.size(), 1u);
  const json reply = json::parse(lines[0]);
  EXPECT_EQ(reply["value"]["folder"], ".");
  ASSERT_EQ(reply["value"]["files"].size(), 1u);
  EXPECT_EQ(reply["value"]["files"][0]["path"], "seed.txt");
}

}  // namespace
