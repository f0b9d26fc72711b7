// Many independent readings of the file system at once. A status is one system call that waits
// on the kernel's name lookup; a folder of 100,000 files takes a third of a second of them on one
// thread and a tenth on four, which is most of what a listing or a preview costs.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace korvane::fs {

// The first item, in item order, whose work threw, and what it threw.
struct ItemFailure {
  std::size_t index;
  std::exception_ptr error;
};

// Runs work(i) for every i in [0, count), on several threads (the caller's among them) when
// `concurrent` holds and there are enough items to be worth it, else on the caller's alone in
// order. The answer is as the plain loop that stops at the first throw would give: every item
// before the failure returned has been worked. Items after it may have been worked too, so the
// work must only read. `on_caller(done)`, when given, is called now and then on the caller's
// thread with the number of items worked so far.
std::optional<ItemFailure> for_each_item(std::size_t count, bool concurrent,
                                         const std::function<void(std::size_t)>& work,
                                         const std::function<void(std::size_t)>& on_caller = {});

}  // namespace korvane::fs
