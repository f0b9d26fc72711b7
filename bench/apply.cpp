// The two-phase rename of one directory's files, and the floor it is measured against.
//
//   bench_apply make DIR N      creates f0000000.txt .. in DIR (empty files)
//   bench_apply ours DIR N      apply_rename of the rotation f(i) -> f(i+1 mod N), in process
//   bench_apply floor DIR N     the same rotation by hand: per file one existence test and two
//                               renameat2(RENAME_NOREPLACE), nothing else
//   bench_apply request DIR N   prints the runner's request line for the rotation
//
// "ours" and "floor" print the milliseconds the renames took (setup not counted). A rotation
// leaves the same set of names behind, so the same directory serves every repetition.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/json_codec.hpp"
#include "fs/fs.hpp"
#include "rename/apply.hpp"

namespace {

using korvane::rename::json;

std::string file_name(long i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "f%07ld.txt", i);
  return buf;
}

json rotation(const std::string& dir, long n) {
  json items = json::array();
  for (long i = 0; i < n; ++i)
    items.push_back({{"path", dir + "/" + file_name(i)}, {"new", file_name((i + 1) % n)}});
  return items;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int floor_loop(const std::string& dir, long n) {
  const auto at = [](long i) { return static_cast<std::size_t>(i); };
  std::vector<std::string> paths(at(n)), temps(at(n));
  for (long i = 0; i < n; ++i) {
    paths[at(i)] = dir + "/" + file_name(i);
    temps[at(i)] = dir + "/.__kv_" + std::to_string(i) + "__" + file_name(i);
  }
  auto t0 = std::chrono::steady_clock::now();
  struct stat st;
  for (long i = 0; i < n; ++i) {
    if (stat(paths[at(i)].c_str(), &st) != 0) return 1;
    if (renameat2(AT_FDCWD, paths[at(i)].c_str(), AT_FDCWD, temps[at(i)].c_str(),
                  RENAME_NOREPLACE) != 0)
      return 1;
  }
  for (long i = 0; i < n; ++i)
    if (renameat2(AT_FDCWD, temps[at(i)].c_str(), AT_FDCWD, paths[at((i + 1) % n)].c_str(),
                  RENAME_NOREPLACE) != 0)
      return 1;
  std::printf("%.1f\n", ms_since(t0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_apply make|ours|floor|request DIR N\n");
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2];
  const long n = std::atol(argv[3]);
  if (mode == "make") {
    for (long i = 0; i < n; ++i) std::ofstream(dir + "/" + file_name(i));
    return 0;
  }
  if (mode == "request") {
    json request = {{"op", "apply_rename"}, {"args", json::array({rotation(dir, n)})}};
    std::cout << korvane::app::dump_json(request) << "\n";
    return 0;
  }
  if (mode == "floor") return floor_loop(dir, n);
  if (mode == "ours") {
    json items = rotation(dir, n);
    auto t0 = std::chrono::steady_clock::now();
    json result = korvane::rename::apply_rename(items, korvane::fs::native());
    double ms = ms_since(t0);
    if (result["renamed"] != n) {
      std::fprintf(stderr, "%s\n", result.dump().c_str());
      return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
  }
  return 2;
}
