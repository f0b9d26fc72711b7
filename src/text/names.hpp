// File names as text: the one conversion between the names the system gives and the text the
// program works with, for both systems.
//
// In memory a name is a byte string, in the system's own form:
// - bytes (POSIX): the bytes of the name as they are. Where they are UTF-8 they are that text;
//   each byte that does not decode stands for the character U+DC00 + byte (U+DC80..U+DCFF), as
//   text::decode and text::encode do, so every name maps to text and back without loss.
// - wtf8 (Windows): names are UTF-16 and may hold lone surrogates (NTFS accepts any 16-bit
//   units). They are kept as WTF-8: UTF-8, with a lone surrogate in the three-byte form of its
//   value. Every Windows name has exactly one WTF-8 form; a byte string that is not well-formed
//   WTF-8 (undecodable bytes, a surrogate pair written as two surrogates) names no file at all.
//
// Texts that leave the program (JSON to the page) are UTF-16 code units: next_name_char and
// append_name_char below map a name's characters to them and back in both forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::text {

enum class NameForm { bytes, wtf8 };

#ifdef _WIN32
inline constexpr NameForm native_name_form = NameForm::wtf8;
#else
inline constexpr NameForm native_name_form = NameForm::bytes;
#endif

// Windows names. to_utf16: nullopt when `wtf8` is not well-formed WTF-8 (so it can name no file;
// nothing is ever replaced by U+FFFD). from_utf16 accepts every sequence of 16-bit units.
std::optional<std::u16string> wtf8_to_utf16(std::string_view wtf8);
std::string utf16_to_wtf8(std::u16string_view utf16);

// The next character of a name at s[i] (i < s.size()), advancing i: a code point of its UTF-8, or
// a surrogate for what UTF-8 alone does not cover: in the bytes form U+DC00 + byte for a byte that
// does not decode; in the wtf8 form the lone surrogate a three-byte sequence stands for (and
// U+DC00 + byte for a stray byte, which no Windows name holds).
char32_t next_name_char(std::string_view s, std::size_t& i, NameForm form);

// The inverse of next_name_char: appends one character to a name. False, appending nothing, for
// a surrogate the form cannot hold (bytes form: any surrogate outside U+DC80..U+DCFF) or a value
// above U+10FFFF.
bool append_name_char(std::string& out, char32_t c, NameForm form);

// A whole name as UTF-16 units and back, built on the two above.
std::u16string name_to_utf16(std::string_view name, NameForm form);
std::optional<std::string> name_from_utf16(std::u16string_view units, NameForm form);

}  // namespace korvane::text
