// The find-and-replace dialect: Python's `re` syntax for text patterns, run on PCRE2.
//
// The pattern is parsed by our own code, which accepts exactly the dialect's syntax, reports its
// errors with their positions and writes an equivalent PCRE2 pattern (every literal escaped, group
// names replaced by numbers, the differing constructs rewritten). The replacement template is
// ours entirely. PCRE2 then compiles (JIT) and matches, with bounded work per name.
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
};

// Throws DialectError. `pattern` is in the working form (see internal.hpp).
Translation translate_pattern(std::string_view pattern);

// The parsed replacement: literal pieces (working form) and group numbers.
struct Template {
  struct Piece {
    std::string literal;
    std::int32_t group;  // -1 for a literal piece
  };
  std::vector<Piece> pieces;
};

// Throws DialectError.
Template parse_template(std::string_view replacement, std::uint32_t groups,
                        const std::map<std::string, std::uint32_t>& names);

// A compiled pattern with its template. Not copyable; one per batch.
class Regex {
 public:
  // Throws RulesError for an invalid pattern or template.
  Regex(std::string_view pattern, std::string_view replacement);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Every non-overlapping match in `subject` (working form) replaced. Throws RulesError when
  // matching exceeds its bounds.
  std::string substitute(std::string_view subject);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::rules::detail
