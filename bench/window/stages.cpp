// The window's keystroke -> preview road, stage by stage in the program's own part: the records
// the page keeps with the program read again, the preview worked out, and its answer written
// out, for a real folder of COUNT files f000000.txt... under the regex rule the window bench types.
//
//   bench_window_stages DIR COUNT [ANSWER [COMPACT]]   where the answers' texts go
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/answers.hpp"
#include "app/api.hpp"
#include "app/json_codec.hpp"
#include "app/page_answer.hpp"
#include "rename/preview.hpp"

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_window_stages DIR COUNT\n";
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::stoi(argv[2]);
  json files = json::array();
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "f%06d.txt", i);
    files.push_back({{"name", name}, {"dir", dir}, {"path", dir + "/" + name}});
  }
  const json rules = {{"mode", "regex"}, {"find", "^f(\\d+)"}, {"replace", "g\\1x"}};
  const std::string args =
      "[" + korvane::app::dump_json(files) + "," + korvane::app::dump_json(rules) + "]";
  const int runs = 5;

  // A request's records view what it holds, so each reading gets a request of its own.
  auto held = std::make_unique<korvane::app::PreviewRequest>();
  const double read = best_ms(runs, [&] {
    held = std::make_unique<korvane::app::PreviewRequest>();
    korvane::app::read_preview_request(args, *held);
  });
  const korvane::app::PreviewRequest& request = *held;
  korvane::rename::Preview preview;
  const double work = best_ms(
      runs, [&] { preview = korvane::app::Api().preview_rename(request.files, request.rules); });
  std::string text;
  const double write = best_ms(runs, [&] {
    text.clear();
    korvane::app::write_preview(preview, text);
  });
  const std::size_t full_bytes = text.size();
  std::string compact;
  const double write_compact = best_ms(runs, [&] {
    compact.clear();
    korvane::app::write_page_preview(preview, request.files, compact);
  });
  // What the window does with each keystroke: the kept records' preview, answered compact.
  const korvane::app::PageRecords kept(korvane::app::dump_json(files));
  const std::string rules_text = korvane::app::dump_json(rules);
  (void)kept.preview(rules_text);
  const double page = best_ms(runs, [&] { compact = kept.preview(rules_text); });
  std::printf(
      "window stages: records read from their text (once a list)\t%d files\t%.1f ms\t-\t-\n", count,
      read);
  std::printf("window stages: preview worked out\t%d files\t%.1f ms\t-\t-\n", count, work);
  std::printf("window stages: answer written (JSON, %zu bytes)\t%d files\t%.1f ms\t-\t-\n",
              full_bytes, count, write);
  std::printf("window stages: answer written (compact, %zu bytes)\t%d files\t%.1f ms\t-\t-\n",
              compact.size(), count, write_compact);
  std::printf(
      "window stages: a keystroke's whole part (kept records, preview, compact answer)\t%d "
      "files\t%.1f ms\t-\t-\n",
      count, page);
  if (argc > 4) std::ofstream(argv[4], std::ios::binary) << compact;
  if (argc > 3) std::ofstream(argv[3], std::ios::binary) << text;
  return 0;
}
