// Several statuses at once must answer as the plain loop that stops at its first throw.
#include "fs/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::fs {
namespace {

struct Case {
  const char* name;
  std::size_t count;
  bool concurrent;
  std::set<std::size_t> failing;  // items whose work throws
};

class ForEachItem : public ::testing::TestWithParam<Case> {};

// A one-way signal between threads, waited for without a time limit: the test decides the order
// of events, never the scheduler. (A fault that leaves a wait unmet shows as ctest's timeout.)
class Signal {
 public:
  void raise() {
    const std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

TEST_P(ForEachItem, AnswersAsThePlainLoop) {
  const Case& c = GetParam();
  std::unique_ptr<std::atomic<bool>[]> worked(new std::atomic<bool>[c.count]);
  for (std::size_t i = 0; i < c.count; ++i) worked[i] = false;
  std::set<std::thread::id> threads;
  std::mutex mutex;
  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> reports;
  // Whether the batch is shared out at all (the function's own rule: enough items and more than
  // one hardware thread). Then the first item of the caller and the first item of each helper
  // wait for each other, so that the caller and a helper surely both take part however slowly
  // threads start (Wine); and an early failure waits for a later one to have been thrown, so that
  // the later one is surely seen first.
  const bool shared = c.concurrent && c.count >= 4096 && std::thread::hardware_concurrency() > 1;
  Signal caller_worked;
  Signal helper_worked;
  Signal later_failure_thrown;
  const std::size_t first_failing = c.failing.empty() ? c.count : *c.failing.begin();
  const bool has_later_failure = c.failing.size() > 1;
  const auto failure = for_each_item(
      c.count, c.concurrent,
      [&](std::size_t i) {
        bool first_of_its_thread = false;
        {
          const std::lock_guard<std::mutex> lock(mutex);
          first_of_its_thread = threads.insert(std::this_thread::get_id()).second;
        }
        if (shared && first_of_its_thread) {
          if (std::this_thread::get_id() == caller) {
            caller_worked.raise();
            helper_worked.wait();
          } else {
            helper_worked.raise();
            caller_worked.wait();
          }
        }
        if (c.failing.count(i)) {
          if (shared && has_later_failure && i == first_failing && i < 256) {
            // The first failure lies in the first stretch of items, which one thread takes whole:
            // another meets a later failure first.
            later_failure_thrown.wait();
          } else if (i != first_failing) {
            later_failure_thrown.raise();
          }
          throw std::runtime_error("item " + std::to_string(i));
        }
        worked[i] = true;
      },
      [&](std::size_t done) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        reports.push_back(done);
      });

  const std::size_t first = c.failing.empty() ? c.count : *c.failing.begin();
  if (c.failing.empty()) {
    EXPECT_FALSE(failure);
  } else {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->index, first);
    try {
      std::rethrow_exception(failure->error);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item " + std::to_string(first));
    }
  }
  for (std::size_t i = 0; i < first; ++i) ASSERT_TRUE(worked[i]) << "item " << i;
  if (!c.concurrent) {
    EXPECT_EQ(threads.size(), c.count ? 1U : 0U);
  }
  if (shared) {
    EXPECT_GT(threads.size(), 1U) << "a large batch ran on one thread";
  }
  for (std::size_t k = 1; k < reports.size(); ++k) EXPECT_LE(reports[k - 1], reports[k]);
  for (std::size_t r : reports) EXPECT_LE(r, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForEachItem,
    ::testing::Values(Case{"none", 0, true, {}}, Case{"few_concurrent", 10, true, {}},
                      Case{"few_with_a_failure", 10, true, {3}},
                      Case{"many_alone", 100000, false, {}},
                      Case{"many_alone_failing", 100000, false, {70000, 90}},
                      Case{"many_concurrent", 100000, true, {}},
                      Case{"many_failing_early_and_late", 100000, true, {99999, 5, 50000}},
                      Case{"many_failing_last", 100000, true, {99999}},
                      Case{"every_item_failing", 100000, true, {0, 1, 2, 40000, 99999}}),
    [](const auto& info) { return std::string(info.param.name); });

std::atomic<std::size_t> helpers_that_worked{0};
std::atomic<std::size_t> helpers_ended{0};

// Counts a helper thread once when it first works and once when it exits.
struct HelperExit {
  bool armed = false;
  void arm() {
    if (!armed) ++helpers_that_worked;
    armed = true;
  }
  ~HelperExit() {
    if (armed) ++helpers_ended;
  }
};

// A throw of the caller's report is passed on, once every helper has stopped.
TEST(ForEachItemReport, AThrowingReportIsPassedOn) {
  std::atomic<std::size_t> worked{0};
  // The helpers wait for the caller's first item, so that the caller surely takes a stretch of
  // its own (where starting threads is slow, they could otherwise do all the work first).
  const auto caller = std::this_thread::get_id();
  Signal caller_worked;
  const auto work = [&](std::size_t) {
    if (std::this_thread::get_id() == caller) {
      caller_worked.raise();
    } else {
      caller_worked.wait();
      thread_local HelperExit exit_marker;
      exit_marker.arm();
    }
    ++worked;
  };
  EXPECT_THROW(
      for_each_item(20000, true, work, [](std::size_t) { throw std::runtime_error("report"); }),
      std::runtime_error);
  // Every helper that worked has ended by the time the call returns: a helper's thread-local
  // object is destroyed as its thread exits, which a join waits for.
  EXPECT_EQ(helpers_ended.load(), helpers_that_worked.load())
      << "a helper still ran after the call returned";
}

}  // namespace
}  // namespace korvane::fs
