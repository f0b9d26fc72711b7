// preview_rename over the files of one real directory, against the floor that no preview can go
// below: the rules and one existence test per row.
//
//   bench_preview DIR COUNT            prints table rows
//   bench_preview DIR COUNT --request  prints one bridge request line for the same preview
//   bench_preview DIR COUNT --parts    prints the runner's path in process, part by part: the
//                                      records read, the preview, the answer written, and the
//                                      whole answer_line
//   bench_preview DIR COUNT --cold     prints the milliseconds of one preview without JSON, the
//                                      first this process computes (its heap and threads as new
//                                      as the runner's)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/answers.hpp"
#include "app/json_codec.hpp"
#include "app/runner.hpp"
#include "fs/fs.hpp"
#include "rename/preview.hpp"
#include "rules/rules.hpp"

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

json records(const std::string& dir, int count) {
  json files = json::array();
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "f%06d.txt", i);
    files.push_back({{"path", dir + "/" + name},
                     {"name", name},
                     {"stem", std::string(name, 7)},
                     {"ext", ".txt"},
                     {"dir", dir},
                     {"size", 0}});
  }
  return files;
}

// f000123 -> g000123: the directory holds g-files for every even number, so half the targets
// exist and half are free.
const json kRules = {{"mode", "regex"}, {"find", "^f(?P<n>\\d+)$"}, {"replace", "g\\g<n>"}};

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// The runner's answer to one preview request, in process and part by part (best of five each):
// where the time between the preview's own work and the runner's answer goes.
int parts(const json& files, int count) {
  const std::string args = korvane::app::dump_json(json::array({files, kRules}));
  const std::string line = "{\"op\":\"preview_rename\",\"args\":" + args + "}";
  auto& fs = korvane::fs::native();
  const double read = best_of(5, [&] {
    korvane::app::PreviewRequest request;
    if (!korvane::app::read_preview_request(args, request)) std::abort();
  });
  korvane::app::PreviewRequest request;
  if (!korvane::app::read_preview_request(args, request)) return 1;
  korvane::rename::Preview preview;
  const double work = best_of(
      5, [&] { preview = korvane::rename::compute_preview(request.files, request.rules, fs); });
  std::size_t size = 0;
  const double write = best_of(5, [&] {
    std::string out;
    korvane::app::write_preview(preview, out);
    size = out.size();
  });
  const double whole = best_of(5, [&] { size = korvane::app::answer_line(line).size(); });
  const auto row = [&](const char* what, double t) {
    std::printf("%s\t%d files\t%.1f ms\t%.1f ms answer_line\t%.2f\n", what, count, t * 1e3,
                whole * 1e3, t / whole);
  };
  row("preview_rename in process: records read from the request text", read);
  row("preview_rename in process: the preview itself", work);
  row("preview_rename in process: the answer written", write);
  std::printf("preview_rename in process: answer_line whole (%zu bytes)\t%d files\t%.1f ms\t-\t-\n",
              size, count, whole * 1e3);
  return 0;
}

// The records of `files` as the preview reads them, viewing the JSON values' texts.
std::vector<korvane::rename::PreviewInput> inputs_of(const json& files) {
  std::vector<korvane::rename::PreviewInput> inputs;
  inputs.reserve(files.size());
  for (const json& f : files)
    inputs.push_back({f["path"].get_ref<const std::string&>(),
                      f["name"].get_ref<const std::string&>(),
                      f["dir"].get_ref<const std::string&>()});
  return inputs;
}

// The same work as the in-process row without JSON, done once, first: what the runner pays for
// the preview itself in a process of its own, page faults of a heap that has not grown yet and
// threads started for the first time included.
int cold(const json& files) {
  const std::vector<korvane::rename::PreviewInput> inputs = inputs_of(files);
  const auto t0 = Clock::now();
  const korvane::rename::Preview preview =
      korvane::rename::compute_preview(inputs, kRules, korvane::fs::native());
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!preview.success) return 1;
  std::printf("%.1f\n", t * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_preview DIR COUNT [--request]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::stoi(argv[2]);
  const json files = records(dir, count);
  if (argc > 3 && std::string(argv[3]) == "--request") {
    std::cout << korvane::app::dump_json(
                     json{{"op", "preview_rename"}, {"args", json::array({files, kRules})}})
              << "\n";
    return 0;
  }
  if (argc > 3 && std::string(argv[3]) == "--parts") return parts(files, count);
  if (argc > 3 && std::string(argv[3]) == "--cold") return cold(files);

  auto& fs = korvane::fs::native();
  std::size_t conflicts = 0;
  const double ours = best_of(5, [&] {
    const json result = korvane::rename::preview_rename(files, kRules, fs);
    conflicts = result["conflicts"].get<std::size_t>();
  });
  std::size_t existing = 0;
  const double floor = best_of(5, [&] {
    korvane::rules::Rules rules(kRules);
    existing = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = rules.apply(files[i]["name"], i);
      if (fs.exists(dir + "/" + name)) ++existing;
    }
  });
  if (conflicts != existing) {
    std::cerr << "bench_preview: conflicts " << conflicts << " != existing " << existing << "\n";
    return 1;
  }
  // The same work on records already read, its answer not made into JSON values: what the program
  // costs apart from JSON.
  const std::vector<korvane::rename::PreviewInput> inputs = inputs_of(files);
  std::size_t core_conflicts = 0;
  const double core = best_of(
      5, [&] { core_conflicts = korvane::rename::compute_preview(inputs, kRules, fs).conflicts; });
  if (core_conflicts != existing) {
    std::cerr << "bench_preview: conflicts " << core_conflicts << " != existing " << existing
              << "\n";
    return 1;
  }
  // The floor is one thread's; the preview reads its targets several at a time.
  std::printf(
      "preview_rename in process (regex, half held)\t%d files\t%.1f ms\t%.1f ms floor\t%.2f\n",
      count, ours * 1e3, floor * 1e3, ours / floor);
  std::printf(
      "preview_rename in process, no JSON (records read)\t%d files\t%.1f ms\t%.1f ms floor\t%.2f\n",
      count, core * 1e3, floor * 1e3, core / floor);
  return 0;
}
