// Unicode text helpers shared by the rules, the listing sort and the preview's conflict keys.
//
// Texts travel through the program as UTF-8 byte strings. A file name on Linux is a byte string
// and need not be valid UTF-8; such bytes are kept as they are. When a text is seen as code points,
// each byte that does not decode stands for one character U+DC80 + (byte - 0x80), so that nothing
// is lost and encoding the code points again gives back the very same bytes.
#pragma once

#include <string>
#include <string_view>

namespace korvane::text {

// Code points of a UTF-8 text; undecodable bytes become U+DC80..U+DCFF as described above.
std::u32string decode(std::string_view utf8);
// The inverse of decode: U+DC80..U+DCFF become the single bytes 0x80..0xFF again.
std::string encode(std::u32string_view code_points);

// Appends the UTF-8 bytes of one code point. Surrogates are written in the generalised
// three-byte form (what Windows names with a lone surrogate need); above U+10FFFF gives U+FFFD.
void append_code_point(std::string& out, char32_t c);

// The length of the well-formed UTF-8 sequence that starts at s[i] (i < s.size()), or 0 when the
// byte there does not start one.
std::size_t sequence_length(std::string_view s, std::size_t i);

// Number of characters (code points, an undecodable byte counting as one).
std::size_t length(std::string_view utf8);

// Default full case mappings of the Unicode Character Database, without language tailoring.
// lower: Final_Sigma judged within the whole text.
std::string lower(std::string_view utf8);
std::string upper(std::string_view utf8);
// title: a character preceded by a Cased character is lower-cased (Final_Sigma within the whole
// text), every other character gets its full title-case mapping.
std::string title(std::string_view utf8);
// sentence: first character upper-cased, the rest lower-cased as a text of its own.
std::string sentence(std::string_view utf8);

// The same mappings with a language's tailoring, as ICU gives them for its locale. Turkish ("tr"):
// i and İ pair up, ı and I pair up (İ lowers to a plain i, with no U+0307 after it; an I followed
// by U+0307 lowers to i and the dot goes). The root mappings above stay what a rules object without
// the key gets, and what the sort and conflict keys are made of.
enum class CaseLocale { root, turkish };
std::string lower(std::string_view utf8, CaseLocale locale);
std::string upper(std::string_view utf8, CaseLocale locale);
std::string title(std::string_view utf8, CaseLocale locale);
std::string sentence(std::string_view utf8, CaseLocale locale);

// The key used to compare names for sorting and for conflicts: the "lower" mapping above.
// Keys compare byte by byte, which for UTF-8 is code point order.
inline std::string lower_key(std::string_view utf8) {
  return lower(utf8);
}

// The text in ASCII: Turkish letters by their plain forms (ş to s, ğ to g, ı to i, İ to I, ö to
// o, ü to u, ç to c), other scripts through ICU's "Any-Latin; Latin-ASCII" transliteration, and
// anything still beyond ASCII (pictographs, undecodable bytes) as "_".
std::string to_ascii(std::string_view utf8);
// Whether this build's ICU data holds the transliteration (without it, to_ascii maps only the
// Turkish letters before putting "_" for the rest).
bool ascii_available();

}  // namespace korvane::text
