#include "listing/path.hpp"

#include <utility>
#include <vector>

namespace korvane::listing {
namespace {

bool is_sep(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

char sep_of(PathStyle style) {
  return path::separator(style);
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The start of a path that the rules keep as it is: its root or drive, already written in the
// normalised way, and how many characters of the input it covers.
struct Prefix {
  std::string text;     // "", "/", "\", "C:", "C:\", "\\server\share\", "\\server"
  std::size_t end = 0;  // input consumed
  bool rooted = false;  // ends in a separator that belongs to a root
};

// A network path: exactly two separators, then a server name; the share name follows the next
// separator. The root is "\\server\share\"; a path naming only "\\server" keeps that much.
Prefix windows_prefix(std::string_view p) {
  const auto sep = [](char c) { return is_sep(c, PathStyle::windows); };
  Prefix out;
  if (p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2])) {
    std::size_t i = 2;
    std::size_t server_end = i;
    while (server_end < p.size() && !sep(p[server_end])) ++server_end;
    out.text = "\\\\";
    out.text.append(p.substr(i, server_end - i));
    i = server_end;
    while (i < p.size() && sep(p[i])) ++i;
    if (i >= p.size()) {
      out.end = p.size();
      return out;
    }
    std::size_t share_end = i;
    while (share_end < p.size() && !sep(p[share_end])) ++share_end;
    out.text += '\\';
    out.text.append(p.substr(i, share_end - i));
    out.end = share_end;
    // The share's root is "\\server\share\"; without a separator after the share it stays
    // as written.
    if (share_end < p.size()) {
      out.text += '\\';
      out.end = share_end + 1;
      out.rooted = true;
    }
    return out;
  }
  std::size_t i = 0;
  if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') {
    out.text.append(p.substr(0, 2));
    i = 2;
  }
  if (i < p.size() && sep(p[i])) {
    out.text += '\\';
    out.rooted = true;
    ++i;
  }
  out.end = i;
  return out;
}

Prefix posix_prefix(std::string_view p) {
  Prefix out;
  if (!p.empty() && p[0] == '/') {
    out.text.push_back('/');
    out.end = 1;
    out.rooted = true;
  }
  return out;
}

Prefix prefix_of(std::string_view p, PathStyle style) {
  return style == PathStyle::windows ? windows_prefix(p) : posix_prefix(p);
}

}  // namespace

std::string normalise(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  Prefix pre = prefix_of(path, style);
  std::string out = std::move(pre.text);
  const char sep = sep_of(style);
  // Whether `out` already ends where a component may follow without a separator of its own.
  bool bare =
      out.empty() || pre.rooted ||
      (style == PathStyle::windows && out.size() == 2 && out[1] == ':');  // "C:" + "a" = "C:a"
  bool any = false;
  std::size_t i = pre.end;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i], style)) ++i;
    std::size_t j = i;
    while (j < path.size() && !is_sep(path[j], style)) ++j;
    std::string_view comp = path.substr(i, j - i);
    i = j;
    if (comp.empty() || comp == ".") continue;
    if (!bare) out += sep;
    out.append(comp);
    bare = false;
    any = true;
  }
  if (out.empty() && !any) return ".";
  return out;
}

std::string last_component(std::string_view normalised, PathStyle style) {
  Prefix pre = prefix_of(normalised, style);
  std::string_view rest = normalised.substr(pre.end);
  if (rest.empty()) return {};
  std::size_t i = rest.size();
  while (i > 0 && !is_sep(rest[i - 1], style)) --i;
  return std::string(rest.substr(i));
}

std::string parent(std::string_view normalised, PathStyle style) {
  Prefix pre = prefix_of(normalised, style);
  std::string_view rest = normalised.substr(pre.end);
  if (rest.empty()) return normalised.empty() ? std::string(".") : std::string(normalised);
  std::size_t i = rest.size();
  while (i > 0 && !is_sep(rest[i - 1], style)) --i;
  if (i == 0) return pre.text.empty() ? std::string(".") : pre.text;
  return std::string(normalised.substr(0, pre.end + i - 1));
}

std::string join(std::string_view dir, std::string_view name, PathStyle style) {
  return join_normalised(normalise(dir, style), name, style);
}

std::string join_normalised(std::string d, std::string_view name, PathStyle style) {
  return path::join_name(std::move(d), name, style);
}

}  // namespace korvane::listing
