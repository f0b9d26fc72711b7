// The preview's existence test both ways over one real folder: a status per target, and one read
// of the folder answering the absent names (fs/folder_index.hpp), the answers compared.
//
//   bench_existence DIR COUNT   the folder holds fNNNNNN.txt for 0 <= N < COUNT and gNNNNNN.txt
//                               for every even N; prints table rows
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "fs/fs.hpp"
#include "rename/preview.hpp"

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The platform's file system, never reading a folder for the existence test.
class StatusEachFs : public korvane::fs::FileSystem {
 public:
  bool concurrent_status() const override { return native_.concurrent_status(); }
  korvane::fs::Status status(const std::string& path) override { return native_.status(path); }
  std::string canonical(const std::string& path) override { return native_.canonical(path); }
  void list_directory(const std::string& path,
                      const std::function<void(const korvane::fs::DirEntry&)>& each) override {
    native_.list_directory(path, each);
  }
  void rename_no_replace(const std::string&, const std::string&) override {}
  void create_directory(const std::string&) override {}
  void remove_directory(const std::string&) override {}

 private:
  korvane::fs::FileSystem& native_ = korvane::fs::native();
};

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_existence DIR COUNT\n";
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::stoi(argv[2]);
  std::vector<std::string> names;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.txt", i);
    names.emplace_back(name);
    paths.push_back(dir + "/" + name);
  }
  std::vector<korvane::rename::PreviewInput> inputs;
  for (std::size_t i = 0; i < names.size(); ++i) inputs.push_back({paths[i], names[i], dir});

  struct Case {
    const char* what;
    json rules;
  };
  const Case cases[] = {
      {"every target free", {{"mode", "regex"}, {"find", "^f"}, {"replace", "h"}}},
      {"half the targets held", {{"mode", "regex"}, {"find", "^f"}, {"replace", "g"}}},
      {"one name in a hundred changed",
       {{"mode", "regex"}, {"find", "^f(\\d{4})00"}, {"replace", "h\\1"}}},
      {"letter case only", {{"mode", "regex"}, {"find", "^f"}, {"replace", "F"}}},
  };
  StatusEachFs each;
  auto& native = korvane::fs::native();
  for (const Case& c : cases) {
    korvane::rename::Preview by_status, by_read;
    // Taken in turns, so that a busy machine weighs on both alike.
    double status_time = 1e300, read_time = 1e300;
    for (int r = 0; r < 5; ++r) {
      status_time = std::min(status_time, best_of(1, [&] {
                               by_status = korvane::rename::compute_preview(inputs, c.rules, each);
                             }));
      read_time = std::min(read_time, best_of(1, [&] {
                             by_read = korvane::rename::compute_preview(inputs, c.rules, native);
                           }));
    }
    if (!by_status.success ||
        korvane::rename::to_json(by_status) != korvane::rename::to_json(by_read)) {
      std::cerr << "bench_existence: the two ways differ (" << c.what << ")\n";
      return 1;
    }
    std::printf(
        "preview existence test, %s (folder read where it pays, against a status each)\t%d "
        "files\t%.1f ms\t%.1f ms\t%.2f\n",
        c.what, count, read_time * 1e3, status_time * 1e3, read_time / status_time);
  }
  return 0;
}
