/*
 * Converts file names between byte strings and UTF-16, one character at a time. sequence_length
 * sorts the input first: a well-formed UTF-8 sequence is decoded here, and what it rejects is
 * tried as a three-byte surrogate or handled as a single byte. The two directions for a NameForm
 * are loops over next_name_char and append_name_char, while the WTF-8 pair has its own loops.
 * wtf8_to_utf16 is the strict one: it gives up on a stray byte that name_to_utf16 would carry as a
 * lone low surrogate.
 */
#include "text/names.hpp"

#include "text/text.hpp"

namespace korvane::text {
namespace {

constexpr bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
constexpr bool is_high(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool is_low(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The surrogate a generalised three-byte sequence at s[i] stands for (ED A0..BF xx), or 0.
char32_t surrogate_at(std::string_view s, std::size_t i) {
  // Keeps the reads below inside s. 0 is free to mean "none", as no surrogate has that value.
  if (i + 3 > s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // ED A0 80 gives 0xD000 | 0x20 << 6 | 0 = 0xD800.
  return 0xD000 | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
}

// The code point of the well-formed sequence of n (2..4) bytes at s[i].
char32_t decoded(std::string_view s, std::size_t i, std::size_t n) {
  static constexpr unsigned char lead_mask[5] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & lead_mask[n];
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

void append_unit(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

char32_t next_name_char(std::string_view s, std::size_t& i, NameForm form) {
  const std::size_t n = sequence_length(s, i);
  if (n == 1) return static_cast<unsigned char>(s[i++]);
  if (n > 0) {
    const char32_t c = decoded(s, i, n);
    i += n;
    return c;
  }
  if (form == NameForm::wtf8) {
    if (const char32_t u = surrogate_at(s, i)) {
      i += 3;
      return u;
    }
  }
  // Takes one byte only, so reading resumes at the very next one: in the bytes form ED A0 80 comes
  // out as DCED, DCA0, DC80.
  return 0xDC00 + static_cast<unsigned char>(s[i++]);
}

bool append_name_char(std::string& out, char32_t c, NameForm form) {
  if (c > 0x10FFFF) return false;
  if (is_surrogate(c)) {
    if (form == NameForm::bytes) {
      if (c < 0xDC80 || c > 0xDCFF) return false;
      out.push_back(static_cast<char>(c - 0xDC00));
      return true;
    }
  }
  append_code_point(out, c);  // surrogates in the three-byte form
  return true;
}

std::optional<std::u16string> wtf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  bool after_high = false;  // the last unit written was a lone high surrogate
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequence_length(s, i);
    char32_t c;
    if (n == 1) {
      c = static_cast<unsigned char>(s[i++]);
    } else if (n > 0) {
      c = decoded(s, i, n);
      i += n;
    } else if ((c = surrogate_at(s, i)) != 0) {
      // A high surrogate followed by a low one is a pair, whose WTF-8 form is its four-byte
      // sequence: written as two it would be a second spelling of the same name.
      if (after_high && is_low(c)) return std::nullopt;
      i += 3;
    } else {
      return std::nullopt;
    }
    append_unit(out, c);
    // A four-byte sequence leaves this false, though its last unit is a low surrogate: c is then
    // above U+FFFF.
    after_high = is_high(c);
  }
  return out;
}

std::string utf16_to_wtf8(std::u16string_view u) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    // A surrogate without its partner skips this and is written alone, in three bytes.
    if (is_high(c) && i + 1 < u.size() && is_low(u[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    append_code_point(out, c);
  }
  return out;
}

std::u16string name_to_utf16(std::string_view name, NameForm form) {
  std::u16string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) append_unit(out, next_name_char(name, i, form));
  return out;
}

std::optional<std::string> name_from_utf16(std::u16string_view u, NameForm form) {
  std::string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    char32_t c = u[i];
    if (is_high(c) && i + 1 < u.size() && is_low(u[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    // One unit the form cannot hold, such as a lone D800 in the bytes form, fails the whole name,
    // and the part built so far is dropped.
    if (!append_name_char(out, c, form)) return std::nullopt;
  }
  return out;
}

}  // namespace korvane::text
