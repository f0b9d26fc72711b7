#include "text/text.hpp"

#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace korvane::text {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // an undecodable byte b stands for U+DC00 + b

bool all_ascii(std::string_view s) {
  // Eight bytes at a time: names are mostly ASCII and this check decides the fast paths.
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k)
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i + k])) << (8 * k);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

bool is_cont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// One code point from s at i (i < s.size()), advancing i. The strict UTF-8 of the Unicode
// standard: no overlong forms, no surrogates, nothing above U+10FFFF. A byte that does not start a
// well-formed sequence becomes its escape and only that byte is consumed, so decoding resumes at
// the next byte exactly as a decoder with lossless error escapes does.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  const std::size_t left = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && is_cont(at(1))) {
      const char32_t c = (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
      i += 2;
      return c;
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left >= 3 && is_cont(at(1)) && is_cont(at(2))) {
      const unsigned char b1 = at(1);
      const bool ok = (b0 == 0xE0) ? b1 >= 0xA0 : (b0 == 0xED) ? b1 <= 0x9F : true;
      if (ok) {
        const char32_t c =
            (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (at(2) & 0x3F);
        i += 3;
        return c;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left >= 4 && is_cont(at(1)) && is_cont(at(2)) && is_cont(at(3))) {
      const unsigned char b1 = at(1);
      const bool ok = (b0 == 0xF0) ? b1 >= 0x90 : (b0 == 0xF4) ? b1 <= 0x8F : true;
      if (ok) {
        const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                           (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        i += 4;
        return c;
      }
    }
  }
  ++i;
  return kEscapeBase + b0;
}

bool is_escape(char32_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (is_escape(c)) {
        out.push_back(static_cast<char>(c - kEscapeBase));
        return;
      }
      c = 0xFFFD;  // a surrogate that no decoding produces has no byte form
    }
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.append("\xEF\xBF\xBD");
  }
}

// UTF-16 for ICU. An escape is one lone low surrogate; ICU's case mappings leave it alone, and as
// decoding never yields a high surrogate it cannot pair with anything.
using U16 = std::u16string;

void to_utf16(std::string_view s, U16& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next_code_point(s, i);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
}

void from_utf16(const char16_t* p, std::size_t n, std::string& out) {
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n;) {
    char32_t c = p[i++];
    if (U16_IS_LEAD(c) && i < n && U16_IS_TRAIL(p[i])) {
      c = U16_GET_SUPPLEMENTARY(c, p[i]);
      ++i;
    }
    append_utf8(out, c);
  }
}

// ICU case mapping of a whole text into `out` (appended).
using MapFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

void icu_map(MapFn fn, const U16& src, std::string& out) {
  std::array<UChar, 512> stack;
  std::vector<UChar> heap;
  UChar* dest = stack.data();
  int32_t cap = static_cast<int32_t>(stack.size());
  if (src.size() > static_cast<std::size_t>(INT32_MAX / 4))
    throw std::length_error("text too long for case mapping");
  const auto* s = reinterpret_cast<const UChar*>(src.data());
  const auto len = static_cast<int32_t>(src.size());
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = fn(dest, cap, s, len, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    heap.resize(static_cast<std::size_t>(n));
    dest = heap.data();
    cap = n;
    err = U_ZERO_ERROR;
    n = fn(dest, cap, s, len, "", &err);
  }
  if (U_FAILURE(err)) throw std::runtime_error(u_errorName(err));
  from_utf16(reinterpret_cast<const char16_t*>(dest), static_cast<std::size_t>(n), out);
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool ascii_cased(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool cased(char32_t c) {
  return !is_escape(c) && u_hasBinaryProperty(c, UCHAR_CASED);
}
bool case_ignorable(char32_t c) {
  return !is_escape(c) && u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
}

// Full title-case mapping of one character, appended as UTF-8. The simple mapping is right for
// all but a few dozen characters; ICU's whole-string title casing of the lone character gives the
// full one without a word-break iterator.
void append_title(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(ascii_upper(static_cast<char>(c)));
    return;
  }
  if (is_escape(c) || !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_TITLECASED)) {
    append_utf8(out, c);
    return;
  }
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
  UChar dest[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t m = icu::CaseMap::toTitle(
      "", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT,
      nullptr, src, n, dest, 16, nullptr, err);
  if (U_FAILURE(err)) {
    append_utf8(out, static_cast<char32_t>(u_totitle(static_cast<UChar32>(c))));
    return;
  }
  from_utf16(reinterpret_cast<const char16_t*>(dest), static_cast<std::size_t>(m), out);
}

// Full lower-case mapping of the character cps[i] within the text cps. The only unconditional
// full mapping that differs from the simple one is U+0130; the only language-independent
// conditional one is Final_Sigma, tested here as ICU does (case-ignorable characters are skipped
// first, even when they are also cased, like U+02B0).
void append_lower_at(std::string& out, const std::u32string& cps, std::size_t i) {
  const char32_t c = cps[i];
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
    return;
  }
  if (is_escape(c)) {
    append_utf8(out, c);
    return;
  }
  if (c == 0x130) {
    out.append("i\xCC\x87");
    return;
  }
  if (c == 0x3A3) {
    bool before = false;
    for (std::size_t j = i; j-- > 0;) {
      if (case_ignorable(cps[j])) continue;
      before = cased(cps[j]);
      break;
    }
    bool after = false;
    for (std::size_t j = i + 1; j < cps.size(); ++j) {
      if (case_ignorable(cps[j])) continue;
      after = cased(cps[j]);
      break;
    }
    append_utf8(out, (before && !after) ? U'\u03C2' : U'\u03C3');
    return;
  }
  append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

}  // namespace

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out.push_back(next_code_point(utf8, i));
  return out;
}

std::string encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::size_t length(std::string_view utf8) {
  if (all_ascii(utf8)) return utf8.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++n) next_code_point(utf8, i);
  return n;
}

std::string lower(std::string_view utf8) {
  std::string out;
  if (all_ascii(utf8)) {
    out.resize(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = ascii_lower(utf8[i]);
    return out;
  }
  thread_local U16 buf;
  to_utf16(utf8, buf);
  icu_map(&u_strToLower, buf, out);
  return out;
}

std::string upper(std::string_view utf8) {
  std::string out;
  if (all_ascii(utf8)) {
    out.resize(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = ascii_upper(utf8[i]);
    return out;
  }
  thread_local U16 buf;
  to_utf16(utf8, buf);
  icu_map(&u_strToUpper, buf, out);
  return out;
}

std::string title(std::string_view utf8) {
  std::string out;
  if (all_ascii(utf8)) {
    out.resize(utf8.size());
    bool prev_cased = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const char c = utf8[i];
      out[i] = prev_cased ? ascii_lower(c) : ascii_upper(c);
      prev_cased = ascii_cased(c);
    }
    return out;
  }
  const std::u32string cps = decode(utf8);
  out.reserve(utf8.size() + 8);
  bool prev_cased = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (prev_cased)
      append_lower_at(out, cps, i);
    else
      append_title(out, c);
    prev_cased = c < 0x80 ? ascii_cased(static_cast<char>(c)) : cased(c);
  }
  return out;
}

std::string sentence(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::size_t i = 0;
  next_code_point(utf8, i);
  std::string out = upper(utf8.substr(0, i));
  out += lower(utf8.substr(i));
  return out;
}

}  // namespace korvane::text
