// Small pieces the bridge and the writers of answers share (private to src/app).
#pragma once

#include <charconv>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "app/bridge.hpp"

namespace korvane::app::detail {

// `n` in decimal at the end of `out`.
inline void append_number(std::uint64_t n, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Runs `work` for operation `op`, every failure it does not answer as a value a failed call.
template <class Work>
auto guarded(std::string_view op, Work&& work) {
  try {
    return work();
  } catch (const CallFailed&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw CallFailed(std::string(op) + ": bellek yetersiz.");
  } catch (const std::exception& e) {
    throw CallFailed(e.what());
  }
}

}  // namespace korvane::app::detail
