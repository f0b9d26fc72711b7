// The find-and-replace dialect: Python's `re` syntax for text patterns, run on PCRE2.
//
// Three parts behind this header, each in its own file:
//  - dialect_pattern.cpp: our own parser of the pattern, which accepts exactly the dialect's
//    syntax, reports its errors with their positions and writes an equivalent PCRE2 pattern (every
//    literal escaped, group names replaced by numbers, the differing constructs rewritten);
//  - dialect_template.cpp: the replacement template, ours entirely;
//  - dialect_pcre.cpp: the PCRE2 objects (compiled with JIT), matching within bounds that do not
//    depend on the machine, and the substitution;
//  - dialect_matcher.cpp: our own matcher, for the few shapes of pattern where PCRE2 tries the
//    passes of a repeat in another order than the dialect (the translator marks them).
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
  // Set when the pattern repeats an item that can match an empty text in a way PCRE2 answers
  // otherwise than the dialect (see dialect_matcher.cpp): such a pattern is run by our own
  // matcher on this program instead. The PCRE2 pattern is still compiled, to judge the pattern.
  bool own = false;
  struct Program {
    std::vector<std::uint32_t> code;
    struct Leaf {
      std::string pcre;  // one character's test, as a PCRE2 pattern
      bool caseless;
    };
    std::vector<Leaf> leaves;
  } program;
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

// The program of our own matcher: the operations of Python's own engine, in its layout (an
// operation, then its operands; offsets are relative to the operand that holds them), with every
// test of one character made a leaf (a PCRE2 pattern of its own).
namespace own {
enum Op : std::uint32_t {
  kOpFailure,  // also ends the alternatives of kOpBranch
  kOpSuccess,
  kOpLeaf,  // leaf index, kAny or kAnyAll
  kOpAt,    // position code
  kOpMark,
  kOpBranch,
  kOpJump,
  kOpRepeatOne,
  kOpMinRepeatOne,
  kOpPossessiveRepeatOne,
  kOpRepeat,
  kOpMaxUntil,  // how far back its repeat's operands are
  kOpMinUntil,
  kOpPossessiveRepeat,
  kOpAtomic,
  kOpGroupRef,
  kOpGroupRefIgnore,
  kOpGroupRefExists,
  kOpAssert,
  kOpAssertNot,
};
enum At : std::uint32_t {
  kAtBegin,
  kAtBeginLine,
  kAtBeginString,
  kAtBoundary,  // ASCII \b; the next one is the Unicode one
  kAtBoundaryUnicode,
  kAtNonBoundary,
  kAtNonBoundaryUnicode,
  kAtEnd,
  kAtEndLine,
  kAtEndString,
};
inline constexpr std::uint32_t kAny = 0xFFFFFFF0;        // '.': any character but a line feed
inline constexpr std::uint32_t kAnyAll = 0xFFFFFFF1;     // '.' under (?s)
inline constexpr std::uint32_t kOpenEnded = 0xFFFFFFFF;  // a repeat without an upper bound
}  // namespace own

// Our own matcher for the patterns that Translation::own marks: a backtracking engine that tries
// the alternatives, passes and marks exactly as Python's does. Not thread-safe (it keeps its
// answers to character tests); one per Regex.
class OwnMatcher {
 public:
  enum class Result { match, no_match, work_limit, depth_limit };
  OwnMatcher(Translation::Program program, std::uint32_t groups);
  ~OwnMatcher();
  OwnMatcher(const OwnMatcher&) = delete;
  OwnMatcher& operator=(const OwnMatcher&) = delete;
  // The subject of the next searches: UTF-8 in PCRE2's form (see dialect_pcre.cpp).
  void set_subject(std::string_view subject);
  // One search from byte offset `pos` (at a character boundary) doing at most `limit` steps. On a
  // match, `ovector` gets byte offsets, two per group from group 0, ~0 for a group that took no
  // part. `not_empty_at_start`: an empty match at `pos` does not count.
  Result search(std::size_t pos, bool not_empty_at_start, std::uint64_t limit,
                std::vector<std::size_t>& ovector);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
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
