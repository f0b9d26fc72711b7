#include "text/name_fold.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "text/text.hpp"

namespace korvane::text {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The canonical decompositions are built into ICU's common library (the compatibility ones and
// the folding normal forms are data files, which the Windows build leaves out).
const icu::Normalizer2* nfd() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(err);
    return U_FAILURE(err) ? nullptr : n;
  }();
  return instance;
}

}  // namespace

std::string name_fold_key(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  name = name.substr(0, end);
  std::string out;
  if (is_ascii(name)) {
    // What the slow path gives for ASCII, without it: upper-casing, then folding, is lower-casing.
    out.resize(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) out[i] = ascii_lower(name[i]);
    return out;
  }
  const std::u32string points = decode(name);
  icu::UnicodeString upper;
  for (const char32_t c : points) {
    if (c >= 0xDC80 && c <= 0xDCFF) {
      // Not UTF-8: no file system that folds names holds it, its bytes are the key.
      out.resize(name.size());
      for (std::size_t i = 0; i < name.size(); ++i) out[i] = ascii_lower(name[i]);
      return out;
    }
    // Upper-cased first: an up-case table takes ı (U+0131) for I, which folding alone keeps apart.
    upper.append(static_cast<UChar32>(u_toupper(static_cast<UChar32>(c))));
  }
  const icu::Normalizer2* decompose = nfd();
  if (decompose == nullptr) return {};
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString folded = decompose->normalize(upper, err);
  if (U_FAILURE(err)) return {};
  // Full case folding (sharp s to ss, ligatures to their letters), then the canonical form again,
  // as folding may leave a sequence out of order.
  folded.foldCase();
  folded = decompose->normalize(folded, err);
  if (U_FAILURE(err)) return {};
  folded.toUTF8String(out);
  return out;
}

}  // namespace korvane::text
