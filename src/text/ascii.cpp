#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "text/text.hpp"

namespace korvane::text {
namespace {

// Turkish letters first, by our own table: they are what users of the page type most, and their
// ASCII forms must not hang on the transliterator's data (ı and İ in particular).
const char* turkish(char32_t c) {
  switch (c) {
    case U'ç':
      return "c";
    case U'Ç':
      return "C";
    case U'ğ':
      return "g";
    case U'Ğ':
      return "G";
    case U'ı':
      return "i";
    case U'İ':
      return "I";
    case U'ö':
      return "o";
    case U'Ö':
      return "O";
    case U'ş':
      return "s";
    case U'Ş':
      return "S";
    case U'ü':
      return "u";
    case U'Ü':
      return "U";
    default:
      return nullptr;
  }
}

// Creating the transliterator reads dozens of rule sets (a few milliseconds); it is made once and
// each thread works on its own copy, since one instance may not be used by two threads at once.
const icu::Transliterator* prototype() {
  static std::once_flag once;
  static std::unique_ptr<icu::Transliterator> made;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    made.reset(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
  });
  return made.get();
}

}  // namespace

bool ascii_available() {
  return prototype() != nullptr;
}

std::string to_ascii(std::string_view utf8) {
  bool plain = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
  if (plain) return std::string(utf8);

  // The Turkish letters mapped, the rest handed to ICU in runs; undecodable bytes (U+DC80..DCFF)
  // are no letters of any script and stay for the last step.
  std::u32string pre;
  for (char32_t c : decode(utf8)) {
    if (const char* t = turkish(c))
      pre += static_cast<char32_t>(*t);
    else
      pre += c;
  }
  std::u32string out;
  const icu::Transliterator* proto = prototype();
  if (proto != nullptr) {
    thread_local std::unique_ptr<icu::Transliterator> mine;
    if (!mine) mine.reset(proto->clone());
    // ICU reads UTF-8 and would take an undecodable byte for U+FFFD: only well-formed runs go in.
    std::string run;
    auto flush = [&] {
      if (run.empty()) return;
      icu::UnicodeString u = icu::UnicodeString::fromUTF8(run);
      mine->transliterate(u);
      std::string back;
      u.toUTF8String(back);
      out += decode(back);
      run.clear();
    };
    for (char32_t c : pre) {
      if (c >= 0xDC80 && c <= 0xDCFF) {
        flush();
        out += c;
      } else {
        append_code_point(run, c);
      }
    }
    flush();
  } else {
    out = pre;
  }
  // Whatever is not ASCII yet (signs and pictographs no script spells, stray bytes) becomes "_".
  std::string ascii;
  ascii.reserve(out.size());
  for (char32_t c : out) {
    if (c < 0x80)
      ascii.push_back(static_cast<char>(c));
    else
      ascii.push_back('_');
  }
  return ascii;
}

}  // namespace korvane::text
