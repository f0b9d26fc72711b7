// Joining a folder and a name, written once for every layer that builds paths (the file system,
// the listing, the preview, the program's own resources). Text rules alone; both styles are
// always compiled, so the Windows rules are tested on Linux too.
#pragma once

#include <string>
#include <string_view>

namespace korvane::path {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle native_style = PathStyle::windows;
#else
inline constexpr PathStyle native_style = PathStyle::posix;
#endif

// The separator written between a folder and a name.
constexpr char separator(PathStyle style = native_style) {
  return style == PathStyle::windows ? '\\' : '/';
}

// `dir` (in the normalised form: no trailing separator except at a root) + one separator +
// `name`. No separator is added after a root ("/", "C:\", "\\server\share\") or a bare drive
// ("C:" + "a" = "C:a"), and "." + name = name.
std::string join_name(std::string dir, std::string_view name, PathStyle style = native_style);

}  // namespace korvane::path
