// Private helpers of the rules: the working form of texts and small JSON readings.
//
// Working form. Names may hold bytes that are not UTF-8; each such byte is one character (its
// escape U+DC80..U+DCFF, see text/text.hpp). While a stem is being edited, an undecodable byte is
// kept as the three-byte generalised UTF-8 form of its escape (ED B2/B3 xx). That form never occurs
// in well-formed UTF-8 and cannot merge with its neighbours, so deleting or inserting characters
// next to it never turns two stray bytes into a different character, and every byte-level search
// for a well-formed needle stays aligned to characters. Case mappings leave it alone, as they do
// with any undecodable byte. The stem goes back to plain bytes before the fixed texts are added.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/rules.hpp"

namespace korvane::rules::detail {

using json = nlohmann::ordered_json;

// Whether s is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// Plain bytes -> working form, and back.
std::string to_work(std::string_view raw);
std::string from_work(std::string_view work);
// The same conversions in place; nothing is copied when nothing changes.
void to_work_in_place(std::string& s);
void from_work_in_place(std::string& s);
// Whether a working-form text holds an undecodable byte.
bool has_escape(std::string_view work);

// Code points of a working-form text (an escaped byte is one code point U+DC80..U+DCFF), and back.
std::u32string decode_work(std::string_view work);
void append_work(std::string& out, char32_t c);

// A range of code points, both ends included.
struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Python's str.isspace(): the characters with bidirectional class WS, B or S, or category Zs,
// ascending. The one table behind is_space() and the pattern class \s.
inline constexpr std::array<CodeRange, 10> kPythonSpace = {{{0x09, 0x0D},
                                                            {0x1C, 0x20},
                                                            {0x85, 0x85},
                                                            {0xA0, 0xA0},
                                                            {0x1680, 0x1680},
                                                            {0x2000, 0x200A},
                                                            {0x2028, 0x2029},
                                                            {0x202F, 0x202F},
                                                            {0x205F, 0x205F},
                                                            {0x3000, 0x3000}}};

bool is_space(char32_t c);

// No file system takes a name over 255 bytes, so a longer new name is of no use, and a rule that
// makes one (a template repeating "{name}", a replacement repeating a group) could otherwise fill
// the memory. Every step that can lengthen the stem stops as soon as its result passes this many
// bytes, before building the rest, and throws TooLong; Rules::apply words it for the row.
inline constexpr std::size_t kMaxNameBytes = 4096;
struct TooLong {};

// Empty values of the rules: null, false, 0, an empty text, list or object.
bool is_empty(const json& v);

// A short, readable form of a JSON value for messages (at most about 60 characters).
std::string describe(const json& v);

// A template that reads a file's details, parsed once: its pieces in order, each replaced once
// (a value that holds "{name}" stays as it is).
inline constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
struct TemplatePiece {
  enum class Kind { literal, name, num, ext, value } kind;
  std::string text;       // literal: the text; value of a date: its format
  std::size_t field = 0;  // value: which detail
  std::size_t width = 0;  // value of a number: the least number of digits
  // value: where its key (and a date's second key) is in DetailTemplate::keys, so that a file's
  // details are searched once for all the pieces rather than by name for each.
  std::size_t slot = kNoSlot;
  std::size_t fallback_slot = kNoSlot;
};
// The most keys a template can read: every detail once, and the note.
inline constexpr std::size_t kMaxDetailKeys = 12;
struct DetailTemplate {
  std::vector<TemplatePiece> pieces;
  unsigned groups = 0;              // rules::DetailGroup bits of the values used
  std::vector<std::string> keys;    // the keys of the details they read
  std::size_t note_slot = kNoSlot;  // "note" in keys
  // Where each key is in `keys` (kNoSlot: none of the pieces reads it), by rules::DetailKey.
  std::array<std::size_t, kDetailKeyCount> slot_of_key = filled_slots();

 private:
  static constexpr std::array<std::size_t, kDetailKeyCount> filled_slots() {
    std::array<std::size_t, kDetailKeyCount> a{};
    a.fill(kNoSlot);
    return a;
  }
};
DetailTemplate parse_detail_template(std::string_view work_template);

// A file's detail as the placeholders read it: a text, an integer, or neither (missing, or a
// value of another kind).
struct FoundDetail {
  DetailMember::Kind kind;
  std::string_view text;
  std::int64_t integer;
};
// A file's details of each of the template's keys, by slot, found in one pass. Left as it comes
// (it is made for every row): find_details sets the slots of the template's keys, and no other
// slot is read.
using FoundDetails = std::array<FoundDetail, kMaxDetailKeys>;
void find_details(const DetailTemplate& t, const FileFacts& facts, FoundDetails& found);
// Appends the value of a `value` piece for a file (in working form) to `out`; false, appending
// nothing, when its details lack it.
bool append_detail_value(const TemplatePiece& piece, const FoundDetails& found, std::string& out);
// "{kamera}": how the piece is written, for the row's note.
std::string placeholder_text(const TemplatePiece& piece);
// A date "YYYY-MM-DDTHH:MM:SS" in a format of YYYY, YY, AAAA (the month's name), AA, GG, sa, dk,
// sn, appended to `out`; every other character stands for itself.
void append_date(std::string& out, std::string_view date, std::string_view format);

}  // namespace korvane::rules::detail
