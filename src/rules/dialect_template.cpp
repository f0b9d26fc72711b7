/*
 * Parses replacement text once into a flat template that substitution can replay for each match.
 * All literal text, with escapes already resolved, is gathered in one string, and an ordered list
 * of pieces either points at a range of that string or names a group. Errors leave as DialectError
 * with a position, which the Regex constructor turns into a user-facing RulesError.
 */
#include "rules/regex_dialect.hpp"

#include <algorithm>

#include "rules/internal.hpp"

namespace korvane::rules::detail {
namespace {

// Converts a byte offset to a code point count by decoding the prefix, so a reported position
// counts characters even after multi-byte text.
std::size_t code_points_before(std::string_view work, std::size_t byte) {
  return decode_work(work.substr(0, std::min(byte, work.size()))).size();
}

}  // namespace

Template parse_template(std::string_view s, std::uint32_t groups,
                        const std::map<std::string, std::uint32_t>& names) {
  Template t;
  std::string& literal = t.literals;
  std::size_t literal_begin = 0;  // of the literal being gathered
  auto fail = [&](const std::string& message, std::size_t byte) {
    throw DialectError{message, code_points_before(s, byte)};
  };
  // Offsets into the literals are 32 bits wide; no text sent by the page comes near that.
  if (s.size() > 0xFFFF'FFFFu / 4) fail("değiştirme metni çok uzun", 0);
  // Closes the current literal run as a piece with group -1; an empty run adds nothing. For "a\1b"
  // the literals become "ab" and the pieces are range 0+1, group 1, range 1+1.
  auto flush = [&] {
    if (literal.size() > literal_begin)
      t.pieces.push_back({static_cast<std::uint32_t>(literal_begin),
                          static_cast<std::uint32_t>(literal.size() - literal_begin), -1});
    literal_begin = literal.size();
  };
  // The range check comes before the narrowing cast, and the flush before the push, or the text
  // preceding the group would come out after it.
  auto add_group = [&](std::uint64_t g, std::size_t at) {
    if (g > groups) fail("ifadede " + std::to_string(g) + " numaralı grup yok", at);
    flush();
    t.pieces.push_back({0, 0, static_cast<std::int32_t>(g)});
  };
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    // Bytes can be copied singly because a backslash byte never occurs inside a multi-byte
    // sequence.
    if (c != '\\') {
      literal.push_back(c);
      ++i;
      continue;
    }
    const std::size_t at = i;
    if (i + 1 >= n) fail("değiştirme metninin sonunda tek ters eğik çizgi", at);
    const char d = s[i + 1];
    i += 2;
    if (d == 'g') {
      if (i >= n || s[i] != '<') fail("\\g sonrası '<' eksik", at);
      const std::size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos) fail("kapanmamış grup adı: '>' eksik", at);
      const std::string_view name = s.substr(i + 1, close - i - 1);
      i = close + 1;
      if (name.empty()) fail("grup adı eksik", at);
      const std::u32string cps = decode_work(name);
      // Group 0, the whole match, is reachable only in this form, since \0 starts an octal escape.
      if (is_identifier(cps)) {
        const auto it = names.find(std::string(name));
        if (it == names.end()) fail("bilinmeyen grup adı '" + std::string(name) + "'", at);
        add_group(it->second, at);
      } else {
        for (char ch : name)
          if (ch < '0' || ch > '9')
            fail("grup adında geçersiz karakter: '" + std::string(name) + "'", at);
        add_group(decimal(cps), at);
      }
    } else if (d == '0') {
      // Takes at most two more octal digits: \012 gives 10, a newline, and a bare \0 gives a NUL.
      char32_t v = 0;
      for (int k = 0; k < 2 && i < n && s[i] >= '0' && s[i] <= '7'; ++k)
        v = v * 8 + static_cast<char32_t>(s[i++] - '0');
      append_work(literal, v);
    } else if (d >= '1' && d <= '9') {
      std::uint64_t g = static_cast<std::uint64_t>(d - '0');
      if (i < n && s[i] >= '0' && s[i] <= '9') {
        const char e = s[i];
        // Three octal digits are a character, not a group: \123 gives 83, 'S'. Otherwise at most
        // two digits form the group number, so \181 is group 18 followed by a literal '1'.
        if (d <= '7' && e <= '7' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '7') {
          const char32_t v =
              static_cast<char32_t>(((d - '0') * 8 + (e - '0')) * 8 + (s[i + 1] - '0'));
          if (v > 0377) fail("sekizlik kaçış değeri 0o377 üstünde", at);
          append_work(literal, v);
          i += 2;
          continue;
        }
        g = g * 10 + static_cast<std::uint64_t>(e - '0');
        ++i;
      }
      add_group(g, at);
    } else {
      switch (d) {
        case 'a':
          literal.push_back('\a');
          break;
        case 'b':
          literal.push_back('\b');
          break;
        case 'f':
          literal.push_back('\f');
          break;
        case 'n':
          literal.push_back('\n');
          break;
        case 'r':
          literal.push_back('\r');
          break;
        case 't':
          literal.push_back('\t');
          break;
        case 'v':
          literal.push_back('\v');
          break;
        case '\\':
          literal.push_back('\\');
          break;
        default:
          // Unknown ASCII letters are rejected; before any other character the backslash stays, so
          // \. yields both characters.
          if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))
            fail(std::string("geçersiz kaçış dizisi \\") + d, at);
          literal.push_back('\\');
          literal.push_back(d);
      }
    }
  }
  flush();
  return t;
}

}  // namespace korvane::rules::detail
