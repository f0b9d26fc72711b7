/*
 * Rebuilds the full record list in one forward pass over the short form, copying tokens instead of
 * decoding them. A cursor takes the separator, then the folders, then index and name pairs, each
 * of which becomes one object in the output. The folder views point into the input, so it must
 * outlive the call. The first mismatch gives nullopt and drops the partial output.
 */
#include "app/records_text.hpp"

#include <cstdint>
#include <vector>

namespace korvane::app {
namespace {

// Reads the short form token by token, keeping each text as it was written, quotes included.
class Tokens {
 public:
  explicit Tokens(std::string_view s) : s_(s) {}

  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  // A text token, as written. Its escapes are only stepped over: the whole list's text is read
  // as JSON afterwards, which checks them.
  std::optional<std::string_view> text() {
    if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
    const std::size_t start = i_++;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Stepping over the escaped character too keeps an escaped quote from ending the token.
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == '"') return s_.substr(start, i_ - start);
    }
    return std::nullopt;
  }

  std::optional<std::size_t> index() {
    const std::size_t start = i_;
    std::uint64_t v = 0;
    // Twelve digits cannot overflow 64 bits; a thirteenth stays unread and fails the caller's
    // comma check.
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < 12)
      v = v * 10 + static_cast<std::uint64_t>(s_[i_++] - '0');
    // "0" passes, but "01" is refused, as in JSON.
    if (i_ == start || (s_[start] == '0' && i_ - start > 1)) return std::nullopt;
    return static_cast<std::size_t>(v);
  }

  bool done() const { return i_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::string> expand_records(std::string_view short_form) {
  Tokens t(short_form);
  if (!t.eat('[')) return std::nullopt;
  const auto sep_token = t.text();
  // JSON.stringify writes "/" and "\\" so and no other way.
  if (!sep_token || (*sep_token != "\"/\"" && *sep_token != "\"\\\\\"")) return std::nullopt;
  // Still escaped: a backslash separator stays two characters, ready to paste into the output.
  const std::string_view sep = sep_token->substr(1, sep_token->size() - 2);
  if (!t.eat(',') || !t.eat('[')) return std::nullopt;
  std::vector<std::string_view> dirs;
  if (!t.eat(']')) {
    do {
      const auto dir = t.text();
      if (!dir) return std::nullopt;
      dirs.push_back(*dir);
    } while (t.eat(','));
    if (!t.eat(']')) return std::nullopt;
  }
  if (!t.eat(',') || !t.eat('[')) return std::nullopt;
  std::string out = "[";
  out.reserve(short_form.size() * 4);
  if (!t.eat(']')) {
    do {
      const auto d = t.index();
      if (!d || *d >= dirs.size() || !t.eat(',')) return std::nullopt;
      const auto name = t.text();
      if (!name) return std::nullopt;
      const std::string_view dir = dirs[*d];
      if (out.size() > 1) out += ',';
      out += "{\"name\":";
      out += *name;
      out += ",\"dir\":";
      out += dir;
      out += ",\"path\":";
      // The folder loses its closing quote and the name its opening one, so "/a" and "b.txt" join
      // as "/a/b.txt" within one pair of quotes.
      out += dir.substr(0, dir.size() - 1);
      out += sep;
      out += name->substr(1);
      out += '}';
    } while (t.eat(','));
    if (!t.eat(']')) return std::nullopt;
  }
  if (!t.eat(']') || !t.done()) return std::nullopt;
  out += ']';
  return out;
}

}  // namespace korvane::app
