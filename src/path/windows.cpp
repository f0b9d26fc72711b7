#include "path/windows.hpp"

#include <vector>

namespace korvane::path {
namespace {

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A path split into its root ("C:", "UNC\server\share", written after the prefix) and the
// components below it.
struct Split {
  std::string root;
  std::vector<std::string_view> parts;
};

// Appends the components of `text` to `parts`, applying "." and "..".
void push_parts(std::string_view text, std::vector<std::string_view>& parts) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_sep(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_sep(text[j])) ++j;
    const std::string_view part = text.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j;
  }
}

// An absolute path (not verbatim) split; false when it is not absolute. `rest` is what follows
// the root, for the caller to push.
bool split_absolute(std::string_view path, Split& out, std::string_view& rest) {
  switch (windows_path_kind(path)) {
    case WindowsPathKind::drive_absolute:
      out.root = std::string(1, upper(path[0])) + ":";
      rest = path.substr(2);
      return true;
    case WindowsPathKind::unc: {
      std::size_t i = 2;
      std::size_t j = i;
      while (j < path.size() && !is_sep(path[j])) ++j;
      const std::string_view server = path.substr(i, j - i);
      i = j;
      while (i < path.size() && is_sep(path[i])) ++i;
      j = i;
      while (j < path.size() && !is_sep(path[j])) ++j;
      const std::string_view share = path.substr(i, j - i);
      if (server.empty() || share.empty()) return false;
      out.root = "UNC\\" + std::string(server) + "\\" + std::string(share);
      rest = path.substr(j);
      return true;
    }
    default:
      return false;
  }
}

// The working folder as an absolute path without the prefix ("\\?\C:\x" is "C:\x").
std::string_view unprefixed(std::string_view cwd, std::string& storage) {
  if (cwd.size() >= 8 && cwd.substr(0, 8) == "\\\\?\\UNC\\") {
    storage = "\\\\" + std::string(cwd.substr(8));
    return storage;
  }
  if (cwd.size() >= 4 && cwd.substr(0, 4) == "\\\\?\\") return cwd.substr(4);
  return cwd;
}

}  // namespace

WindowsPathKind windows_path_kind(std::string_view p) {
  if (p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\')
    return WindowsPathKind::verbatim;
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return WindowsPathKind::unc;
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':')
    return p.size() >= 3 && is_sep(p[2]) ? WindowsPathKind::drive_absolute
                                         : WindowsPathKind::drive_relative;
  if (!p.empty() && is_sep(p[0])) return WindowsPathKind::rooted;
  return WindowsPathKind::relative;
}

std::string windows_long_path(std::string_view path, std::string_view cwd_text) {
  const WindowsPathKind kind = windows_path_kind(path);
  if (kind == WindowsPathKind::verbatim) return std::string(path);
  Split split;
  std::string_view rest;
  // Holds the working directory's text when it had to be rewritten: the parts taken from it
  // below are views into it, so it lives as long as they do.
  std::string storage;
  if (!split_absolute(path, split, rest)) {
    const std::string_view cwd = unprefixed(cwd_text, storage);
    std::string_view cwd_rest;
    if (!split_absolute(cwd, split, cwd_rest)) return {};
    switch (kind) {
      case WindowsPathKind::unc:
        return {};  // "\\server" without a share
      case WindowsPathKind::rooted:
        rest = path;
        break;
      case WindowsPathKind::drive_relative:
        if (split.root.size() != 2 || split.root[0] != upper(path[0])) return {};
        push_parts(cwd_rest, split.parts);
        rest = path.substr(2);
        break;
      default:
        push_parts(cwd_rest, split.parts);
        rest = path;
        break;
    }
  }
  push_parts(rest, split.parts);
  std::string out = "\\\\?\\" + split.root;
  if (split.parts.empty()) out += '\\';
  for (const std::string_view part : split.parts) {
    out += '\\';
    out.append(part);
  }
  return out;
}

bool windows_device_name(std::string_view name) {
  // The stem: up to the first dot, trailing spaces removed (what the system compares).
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string s;
  for (const char c : stem) s.push_back(upper(c));
  if (s == "CON" || s == "PRN" || s == "AUX" || s == "NUL" || s == "CONIN$" || s == "CONOUT$")
    return true;
  if (s.size() < 4 || (s.compare(0, 3, "COM") != 0 && s.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(s).substr(3);
  // 1..9, and the superscripts ¹ ² ³ in UTF-8.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace korvane::path
