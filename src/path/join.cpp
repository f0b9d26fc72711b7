/*
 * Appends a name to a folder's text, judging by that text alone whether a separator is needed.
 */
#include "path/join.hpp"

namespace korvane::path {

std::string join_name(std::string dir, std::string_view name, PathStyle style) {
  if (dir == ".") return std::string(name);
  // Must come before back(), which is undefined on an empty string.
  if (dir.empty()) return std::string(name);
  const char last = dir.back();
  const bool ends_open = last == '/' || (style == PathStyle::windows && last == '\\') ||
                         (style == PathStyle::windows && dir.size() == 2 && dir[1] == ':');
  dir.reserve(dir.size() + 1 + name.size());
  if (!ends_open) dir += separator(style);
  dir.append(name);
  return dir;
}

}  // namespace korvane::path
