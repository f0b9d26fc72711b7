// The find-and-replace dialect: Python's `re` syntax for text patterns, run on PCRE2.
//
// Three parts behind this header, each in its own file:
//  - dialect_pattern.cpp: our own parser of the pattern, which accepts exactly the dialect's
//    syntax, reports its errors with their positions and writes an equivalent PCRE2 pattern (every
//    literal escaped, group names replaced by numbers, the differing constructs rewritten);
//  - dialect_template.cpp: the replacement template, ours entirely;
//  - dialect_pcre.cpp: the PCRE2 objects (compiled with JIT), matching within bounds that do not
//    depend on the machine, and the substitution.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::rules::detail {

// A syntax error: a Turkish description and the code point position in the pattern or template.
struct DialectError {
  std::string message;
  std::size_t position;
};

struct Translation {
  std::string pcre;                            // the PCRE2 pattern (UTF-8)
  std::uint32_t options;                       // compile options from the global inline flags
  std::uint32_t groups;                        // number of capturing groups
  std::map<std::string, std::uint32_t> names;  // group name (working form) -> number
  // (offset in pcre, position in the user's pattern), ascending, to place PCRE2's own errors.
  std::vector<std::pair<std::size_t, std::size_t>> positions;
  // Whether PCRE2 10.42 may use its start-of-match shortcuts. With a lazy or possessive repeat, an
  // atomic group, a lookaround, a conditional, a backreference or a group that can match an empty
  // text, its JIT is known to miss matches with them ((?>\S+?)(?!b) finds nothing at the "b" of
  // "xbx", (1|)b*1 nothing in "1"); plain patterns keep the speed they give.
  bool shortcuts;
};

// Throws DialectError. `pattern` is in the working form (see internal.hpp).
Translation translate_pattern(std::string_view pattern);

// The parsed replacement: literal pieces (working form, held in one text) and group numbers. A
// template may hold a million group references; a piece is kept small for that.
struct Template {
  struct Piece {
    std::uint32_t begin;   // of the literal in `literals`
    std::uint32_t length;  // of the literal; 0 for a group
    std::int32_t group;    // -1 for a literal piece
  };
  std::string literals;
  std::vector<Piece> pieces;
};

// Throws DialectError.
Template parse_template(std::string_view replacement, std::uint32_t groups,
                        const std::map<std::string, std::uint32_t>& names);

// Shared by the pattern and the template: Python's str.isidentifier() (a group name), the
// working-form text of code points, and the saturating value of ASCII digits (numbers in patterns
// may be absurdly long; anything over 2^32 reads as 2^32 + 1).
bool is_identifier(std::u32string_view name);
std::string work_text(std::u32string_view cps);
std::uint64_t decimal(std::u32string_view digits);

// An undecodable byte b is U+DC00 + b in our texts. PCRE2 cannot hold a surrogate, so while
// matching it stands for U+10FF00 + b (private use, no properties that \w, \d or \s see, matched
// by '.' and negated classes as Python matches the surrogate).
inline constexpr char32_t kPcreEscapeBase = 0x10FF00;

// The work that matching may do, in PCRE2's match-limit units (which count the engine's steps, not
// time, so a loaded machine never turns a rule that works into a failure). One search may use
// `search_base` + `search_per_byte` units per byte of the subject: a catastrophic pattern on a
// 255-byte name meets that within milliseconds. All searches of one Regex (one batch) share
// `call_budget`, which is spent only by searches that need more than `free_units`: ordinary
// patterns take a few units per search and never touch it, while a pattern that stays just below
// the bound of one search on each of 10,000 names is refused in well under two seconds.
struct MatchBounds {
  std::uint64_t search_base = 100'000;
  std::uint64_t search_per_byte = 1'000;
  std::uint64_t free_units = 32;
  std::uint64_t call_budget = 200'000'000;
};

// A compiled pattern with its template. Not copyable; one per batch.
class Regex {
 public:
  // Throws RulesError for an invalid pattern or template.
  Regex(std::string_view pattern, std::string_view replacement, MatchBounds bounds = {});
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Every non-overlapping match in `subject` (working form) replaced. Throws TooLong when the
  // result would pass kMaxNameBytes, RulesError when matching exceeds its bounds.
  std::string substitute(std::string_view subject);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::rules::detail
