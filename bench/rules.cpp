// The rules engine over a file of names (one UTF-8 name per line): every new name for two rule
// sets, best of several runs. bench/rules.sh times a Python loop doing the same on the same names.
//
//   bench_rules NAMES_FILE SCENARIO OUT_FILE   SCENARIO is "plain", "regex", "repeat" or "once";
//                                              prints ns per name
//                                              and writes the new names, one per line, to OUT_FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "rules/rules.hpp"

namespace {

using json = korvane::rules::json;
using Clock = std::chrono::steady_clock;

// Keep these in step with the Python loop in bench/rules.sh.
json scenario(const std::string& which) {
  if (which == "plain")
    return {{"find", " "}, {"replace", "-"}, {"case", "upper"}, {"numbering", true}};
  // "repeat" repeats an item that can match an empty text {1,3} times, which runs on the dialect's
  // own matcher; "once" is the same pattern without the repeat, on PCRE2.
  const char* find = which == "repeat" ? "(?P<word>\\w+)((?:[ _-]?){1,3})(\\d+)"
                     : which == "once" ? "(?P<word>\\w+)((?:[ _-]?))(\\d+)"
                                       : "(?P<word>\\w+)[ _-]+(\\d+)";
  return {{"mode", "regex"},
          {"find", find},
          {"replace", which == "regex" ? "\\2 \\g<word>" : "\\3\\2\\g<word>"},
          {"case", "title"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_rules NAMES_FILE plain|regex|repeat|once OUT_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<json> names;
  for (std::string line; std::getline(in, line);) names.emplace_back(line);
  const json rules = scenario(argv[2]);

  std::vector<std::string> out(names.size());
  double best = 1e300;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = Clock::now();
    korvane::rules::Rules compiled(rules);  // once per batch, as the preview does
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = compiled.apply(names[i], i);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    best = std::min(best, ns / static_cast<double>(names.size()));
  }
  std::ofstream result(argv[3], std::ios::binary);
  for (const std::string& name : out) result << name << '\n';
  std::printf("%.1f\n", best);
  return 0;
}
