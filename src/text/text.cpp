#include "text/text.hpp"

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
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
  if (c >= 0xD800 && c <= 0xDFFF) {
    if (is_escape(c)) {
      out.push_back(static_cast<char>(c - kEscapeBase));
      return;
    }
    c = 0xFFFD;  // a surrogate that no decoding produces has no byte form
  }
  append_code_point(out, c);
}

}  // namespace

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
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

std::size_t sequence_length(std::string_view s, std::size_t i) {
  std::size_t next = i;
  // Well-formed UTF-8 never decodes to U+DC80..U+DCFF, so only a byte that does not decode does.
  return is_escape(next_code_point(s, next)) ? 0 : next - i;
}

namespace {

// Per-character full case mappings, taken from ICU one character at a time and kept in tables
// filled lazily in blocks of 128 code points. In the root locale the full lower, upper and title
// mappings of a character do not depend on its neighbours, Final_Sigma excepted (handled below),
// so mapping a text is a table lookup per character with no UTF-16 round trip. No character at or
// above U+20000 has a case mapping; their properties are asked of ICU directly.
enum Kind { kLower = 0, kUpper = 1, kTitle = 2 };
constexpr char32_t kTableEnd = 0x20000;
constexpr std::uint8_t kCased = 1;
constexpr std::uint8_t kCaseIgnorable = 2;

struct Mapped {
  std::uint8_t size;   // bytes of UTF-8 in `bytes`
  std::uint8_t flags;  // kCased, kCaseIgnorable
  char bytes[14];      // a full mapping has at most three code points
};
struct Block {
  Mapped m[128];
};
struct Tables {
  std::unique_ptr<Block> blocks[3][kTableEnd >> 7];
};

// UTF-16 decoded by hand: ICU's U16_NEXT mixes signed and unsigned arithmetic. A lone surrogate
// stays one code point, so an escape that went through ICU comes back as its byte.
void append_utf16(std::string& out, const UChar* p, int32_t n) {
  for (int32_t i = 0; i < n;) {
    char32_t c = p[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < n && p[i] >= 0xDC00 && p[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{p[i++]} - 0xDC00);
    }
    append_utf8(out, c);
  }
}

// Encoded by hand: ICU's U16_APPEND_UNSAFE mixes signed and unsigned arithmetic.
void push_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

std::size_t utf8_into(char* out, const UChar* p, int32_t n) {
  std::string tmp;
  append_utf16(tmp, p, n);
  const std::size_t size = std::min<std::size_t>(tmp.size(), 14);
  std::memcpy(out, tmp.data(), size);
  return size;
}

void fill(Kind kind, std::size_t block, std::unique_ptr<Block>& slot) {
  slot = std::make_unique<Block>();
  for (std::size_t k = 0; k < 128; ++k) {
    const auto c = static_cast<UChar32>((block << 7) | k);
    Mapped& m = slot->m[k];
    m.flags = static_cast<std::uint8_t>(
        (u_hasBinaryProperty(c, UCHAR_CASED) ? kCased : 0) |
        (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE) ? kCaseIgnorable : 0));
    // Encoded by hand: ICU's U16_APPEND_UNSAFE mixes signed and unsigned arithmetic.
    UChar src[2];
    int32_t n = 0;
    if (c < 0x10000) {
      src[n++] = static_cast<UChar>(c);
    } else {
      src[n++] = static_cast<UChar>(0xD7C0 + (c >> 10));
      src[n++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    }
    UChar dest[16];
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    if (c >= 0xD800 && c <= 0xDFFF) {
      len = 0;  // never looked up: escapes are handled before the tables
    } else if (kind == kLower) {
      len = u_strToLower(dest, 16, src, n, "", &err);
    } else if (kind == kUpper) {
      len = u_strToUpper(dest, 16, src, n, "", &err);
    } else {
      len = icu::CaseMap::toTitle(
          "", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT,
          nullptr, src, n, dest, 16, nullptr, err);
    }
    if (U_FAILURE(err) || len <= 0) {
      std::memcpy(dest, src, sizeof(UChar) * static_cast<std::size_t>(n));
      len = n;
    }
    m.size = static_cast<std::uint8_t>(utf8_into(m.bytes, dest, len));
  }
}

const Mapped* lookup(Kind kind, char32_t c) {
  thread_local std::unique_ptr<Tables> tables;
  if (!tables) tables = std::make_unique<Tables>();
  std::unique_ptr<Block>& slot = tables->blocks[kind][c >> 7];
  if (!slot) fill(kind, c >> 7, slot);
  return &slot->m[c & 127];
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

std::uint8_t flags_of(char32_t c) {
  if (is_escape(c)) return 0;
  if (c < kTableEnd) return lookup(kLower, c)->flags;
  return static_cast<std::uint8_t>(
      (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED) ? kCased : 0) |
      (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE) ? kCaseIgnorable : 0));
}
bool cased(char32_t c) {
  return flags_of(c) & kCased;
}

// Appends the full mapping of one non-ASCII character (escapes and characters without a mapping
// unchanged).
void append_mapped(std::string& out, Kind kind, char32_t c) {
  if (is_escape(c) || c >= kTableEnd) {
    append_utf8(out, c);
    return;
  }
  const Mapped* m = lookup(kind, c);
  out.append(m->bytes, m->size);
}

// Final_Sigma, tested as ICU tests it: case-ignorable characters are skipped first, even when they
// are also cased (like U+02B0); then a cased character must come before and none after.
bool final_sigma(const std::u32string& cps, std::size_t i) {
  bool before = false;
  for (std::size_t j = i; j-- > 0;) {
    const std::uint8_t f = flags_of(cps[j]);
    if (f & kCaseIgnorable) continue;
    before = f & kCased;
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    const std::uint8_t f = flags_of(cps[j]);
    if (f & kCaseIgnorable) continue;
    return !(f & kCased);
  }
  return true;
}

// Full lower-case mapping of cps[i] within the text cps.
void append_lower_at(std::string& out, const std::u32string& cps, std::size_t i) {
  const char32_t c = cps[i];
  if (c < 0x80) {
    out.push_back(ascii_lower(static_cast<char>(c)));
  } else if (c == 0x3A3) {
    append_utf8(out, final_sigma(cps, i) ? U'\u03C2' : U'\u03C3');
  } else {
    append_mapped(out, kLower, c);
  }
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80)
    out.push_back(ascii_upper(static_cast<char>(c)));
  else
    append_mapped(out, kUpper, c);
}

void append_title(std::string& out, char32_t c) {
  if (c < 0x80)
    out.push_back(ascii_upper(static_cast<char>(c)));
  else
    append_mapped(out, kTitle, c);
}

void decode_into(std::string_view s, std::u32string& cps) {
  cps.clear();
  cps.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) cps.push_back(next_code_point(s, i));
}

std::string lower_cps(const std::u32string& cps, std::size_t bytes_hint) {
  std::string out;
  out.reserve(bytes_hint + 8);
  for (std::size_t i = 0; i < cps.size(); ++i) append_lower_at(out, cps, i);
  return out;
}

// ---- a language's tailoring, through ICU on the whole text ----------------------------------

const char* icu_locale(CaseLocale locale) {
  return locale == CaseLocale::turkish ? "tr" : "";
}

struct Utf16 {
  std::u16string units;
  std::vector<int32_t> starts;  // where each code point of the text starts in `units`
};

Utf16 utf16_of(const std::u32string& cps) {
  Utf16 u;
  u.units.reserve(cps.size() + 8);
  u.starts.reserve(cps.size());
  for (char32_t c : cps) {
    u.starts.push_back(static_cast<int32_t>(u.units.size()));
    push_utf16(u.units, c);  // an escape U+DC80..U+DCFF is a lone surrogate, which ICU keeps
  }
  return u;
}

enum class Whole { lower, upper };

// ICU's lower or upper mapping of a whole UTF-16 text in `locale`, with its edits when asked.
std::u16string map_whole(Whole kind, CaseLocale locale, const std::u16string& src,
                         icu::Edits* edits) {
  std::u16string dest(src.size() * 3 + 4, u'\0');  // a full mapping is at most three units
  const auto n = static_cast<int32_t>(src.size());
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    if (edits != nullptr) edits->reset();
    const auto cap = static_cast<int32_t>(dest.size());
    const int32_t len = kind == Whole::lower
                            ? icu::CaseMap::toLower(icu_locale(locale), 0, src.data(), n,
                                                    dest.data(), cap, edits, err)
                            : icu::CaseMap::toUpper(icu_locale(locale), 0, src.data(), n,
                                                    dest.data(), cap, edits, err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dest.assign(static_cast<std::size_t>(len), u'\0');
      continue;
    }
    if (U_FAILURE(err)) break;
    dest.resize(static_cast<std::size_t>(len));
    return dest;
  }
  throw std::runtime_error("letter case mapping failed");
}

std::string utf8_of(const std::u16string& units) {
  std::string out;
  out.reserve(units.size() + 8);
  append_utf16(out, units.data(), static_cast<int32_t>(units.size()));
  return out;
}

std::string map_whole_utf8(Whole kind, CaseLocale locale, std::string_view utf8) {
  std::u32string cps;
  decode_into(utf8, cps);
  return utf8_of(map_whole(kind, locale, utf16_of(cps).units, nullptr));
}

// The title-case mapping of one character in `locale`.
void append_title_in(std::string& out, CaseLocale locale, char32_t c) {
  if (is_escape(c)) {
    append_utf8(out, c);
    return;
  }
  std::u16string src;
  push_utf16(src, c);
  UChar dest[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t len = icu::CaseMap::toTitle(
      icu_locale(locale),
      U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT,
      nullptr, src.data(), static_cast<int32_t>(src.size()), dest, 16, nullptr, err);
  if (U_FAILURE(err) || len <= 0)
    append_utf8(out, c);
  else
    append_utf16(out, dest, len);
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
  if (all_ascii(utf8)) {
    std::string out(utf8.size(), '\0');
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = ascii_lower(utf8[i]);
    return out;
  }
  thread_local std::u32string cps;
  decode_into(utf8, cps);
  return lower_cps(cps, utf8.size());
}

std::string upper(std::string_view utf8) {
  std::string out;
  if (all_ascii(utf8)) {
    out.resize(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = ascii_upper(utf8[i]);
    return out;
  }
  out.reserve(utf8.size() + 8);
  for (std::size_t i = 0; i < utf8.size();) append_upper(out, next_code_point(utf8, i));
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
  thread_local std::u32string cps;
  decode_into(utf8, cps);
  out.reserve(utf8.size() + 8);
  bool prev_cased = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (prev_cased)
      append_lower_at(out, cps, i);
    else
      append_title(out, c);
    prev_cased = cased(c);
  }
  return out;
}

std::string sentence(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::size_t i = 0;
  std::string out;
  append_upper(out, next_code_point(utf8, i));
  out += lower(utf8.substr(i));
  return out;
}

std::string lower(std::string_view utf8, CaseLocale locale) {
  if (locale == CaseLocale::root) return lower(utf8);
  return map_whole_utf8(Whole::lower, locale, utf8);
}

std::string upper(std::string_view utf8, CaseLocale locale) {
  if (locale == CaseLocale::root) return upper(utf8);
  return map_whole_utf8(Whole::upper, locale, utf8);
}

// Title case as above (a character after a Cased one lowered, every other one title-cased), with
// the locale's mappings. The lowered characters take their mapping from the lower-casing of the
// whole text, whose edits tell which output each character gave: the contexts of the mappings
// (Final_Sigma, an I before a combining dot above) are judged within the whole text, as ICU judges
// them.
std::string title(std::string_view utf8, CaseLocale locale) {
  if (locale == CaseLocale::root) return title(utf8);
  std::u32string cps;
  decode_into(utf8, cps);
  const Utf16 src = utf16_of(cps);
  icu::Edits edits;
  const std::u16string lowered = map_whole(Whole::lower, locale, src.units, &edits);

  // For each code point, the part of `lowered` it became.
  std::vector<std::pair<std::size_t, std::size_t>> piece(cps.size(), {0, 0});
  UErrorCode err = U_ZERO_ERROR;
  icu::Edits::Iterator it = edits.getFineIterator();
  std::size_t k = 0;  // the first code point not yet placed
  while (it.next(err)) {
    const int32_t from = it.sourceIndex();
    const int32_t to = from + it.oldLength();
    bool first = true;
    for (; k < cps.size() && src.starts[k] < to; ++k) {
      if (src.starts[k] < from) continue;
      const int32_t len = k + 1 < cps.size()
                              ? src.starts[k + 1] - src.starts[k]
                              : static_cast<int32_t>(src.units.size()) - src.starts[k];
      if (!it.hasChange()) {
        piece[k] = {static_cast<std::size_t>(it.destinationIndex() + src.starts[k] - from),
                    static_cast<std::size_t>(len)};
      } else {
        // A change is one code point's mapping; were it ever more, its output goes with the first.
        piece[k] = {static_cast<std::size_t>(it.destinationIndex()),
                    first ? static_cast<std::size_t>(it.newLength()) : 0};
      }
      first = false;
    }
  }
  if (U_FAILURE(err)) throw std::runtime_error("letter case mapping failed");

  std::string out;
  out.reserve(utf8.size() + 8);
  bool prev_cased = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (prev_cased)
      append_utf16(out, lowered.data() + piece[i].first, static_cast<int32_t>(piece[i].second));
    else
      append_title_in(out, locale, c);
    prev_cased = cased(c);
  }
  return out;
}

std::string sentence(std::string_view utf8, CaseLocale locale) {
  if (locale == CaseLocale::root) return sentence(utf8);
  if (utf8.empty()) return {};
  std::size_t i = 0;
  const std::string first = encode(std::u32string(1, next_code_point(utf8, i)));
  return upper(first, locale) + lower(utf8.substr(i), locale);
}

}  // namespace korvane::text
