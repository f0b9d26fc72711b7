#include "fs/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane::fs {
namespace {

// Items taken at a time: enough that taking them costs nothing, few enough that the threads end
// together.
constexpr std::size_t kStretch = 256;
// Below this many items one thread is as quick as starting others.
constexpr std::size_t kWorthThreads = 4096;
// More threads than this gain nothing on one disk's lookups and crowd the machine.
constexpr unsigned kMaxThreads = 8;

}  // namespace

std::optional<ItemFailure> for_each_item(std::size_t count, bool concurrent,
                                         const std::function<void(std::size_t)>& work,
                                         const std::function<void(std::size_t)>& on_caller) {
  const unsigned threads = std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (!concurrent || count < kWorthThreads || threads < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      try {
        work(i);
      } catch (...) {
        return ItemFailure{i, std::current_exception()};
      }
      if (on_caller && (i + 1) % kStretch == 0) on_caller(i + 1);
    }
    return std::nullopt;
  }

  // Stretches are taken in order, so every stretch below a failing one has been taken; a thread
  // stops at its first failure, and none takes a stretch beyond the lowest failure yet seen.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> worked{0};
  std::atomic<std::size_t> lowest{count};
  std::mutex mutex;
  std::optional<ItemFailure> failure;
  const auto run = [&](bool caller) {
    for (;;) {
      const std::size_t start = next.fetch_add(kStretch);
      if (start >= count || start >= lowest.load()) return;
      const std::size_t end = std::min(count, start + kStretch);
      for (std::size_t i = start; i < end; ++i) {
        try {
          work(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(mutex);
          if (!failure || i < failure->index) {
            failure = ItemFailure{i, std::current_exception()};
            lowest = i;
          }
          return;
        }
      }
      const std::size_t done = worked.fetch_add(end - start) + (end - start);
      if (caller && on_caller) on_caller(done);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run, false);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and the caller do the work.
  }
  std::exception_ptr reporting;  // a throw of on_caller(), passed on once the helpers are done
  try {
    run(true);
  } catch (...) {
    lowest = 0;
    reporting = std::current_exception();
  }
  for (std::thread& t : helpers) t.join();
  if (reporting) std::rethrow_exception(reporting);
  return failure;
}

}  // namespace korvane::fs
