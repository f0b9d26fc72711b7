// list_folder in process: the best of several runs over one folder, in milliseconds.
// Usage: bench_listing DIR [subfolders: 0|1] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/fs.hpp"
#include "listing/listing.hpp"

// Times repeated in-process listings of one folder and prints the fastest run's milliseconds and
// the last run's file count, separated by a tab; a listing that fails ends the program with 1 and
// no figures.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [0|1] [runs]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Only the exact text "1" turns subfolders on; "true" or "01" leaves them off.
  const bool sub = argc > 2 && std::string(argv[2]) == "1";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  double best = 1e300;
  std::size_t count = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = korvane::listing::list_folder(
        korvane::listing::json(dir), korvane::listing::json(sub), korvane::fs::native());
    // Read before the result is checked, so neither the check nor freeing the JSON answer counts
    // towards the time.
    const auto t1 = std::chrono::steady_clock::now();
    if (r.at("success") != true) {
      std::fprintf(stderr, "listing failed: %s\n", r.dump().c_str());
      return 1;
    }
    count = r.at("files").size();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::printf("%.1f\t%zu\n", best, count);
  return 0;
}
