// Our own matcher, for the patterns that PCRE2 answers otherwise than the dialect: an item that
// can match an empty text repeated {m,n}, or repeated open-ended while it tests its own groups, and
// a conditional inside the group it tests. There the answer depends on the order in which the
// engine tries passes and on the group marks that failed attempts leave behind, so this engine
// follows Python's own step for step: the same operations (the translator lays the program out as
// Python's compiler does), the same marks with the same points where they are saved and restored,
// the same rule that ends a repetition (an optional pass that started where the previous optional
// pass started), and the same search loop. What one character is tested against (a literal, a set,
// a category, with or without (?i)) is left to PCRE2, one small pattern per test, so that those
// tests are exactly those of the patterns PCRE2 runs itself; the answers are kept, since names use
// few distinct characters.
#include "rules/regex_dialect.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <deque>

#include "rules/rules.hpp"

namespace korvane::rules::detail {

using namespace own;

namespace {

constexpr int kUnset = -1;       // a mark not set
constexpr int kNoPosition = -2;  // a repeat's last optional pass: none yet
// Each operation that tries an alternative calls the matcher again, so a search nests about as
// deep as it has open choices. About 250 bytes a level in a release build: bounded to stay within
// half of the 1 MB that a Windows thread gets by default. A name of 255 characters needs at most a
// few levels per character.
constexpr std::uint32_t kMaxDepth = 2000;

enum : int { kFail = 0, kMatch = 1, kWorkLimit = -1, kDepthLimit = -2 };

struct Repeat {
  std::int64_t count;
  std::uint32_t pattern;  // the operands of its operation
  int last_ptr;           // where its last optional pass started
  Repeat* prev;
};

}  // namespace

struct OwnMatcher::Impl {
  std::vector<std::uint32_t> code;
  // A test's answers. Those for the first 256 code points (most of what names hold) in a table
  // of their own, filled as they are asked: 0 not asked yet, else kLowNo or kLowYes. The others in
  // a table indexed by a hash of the character: each entry holds the character it answers for
  // (kNotAsked: none yet) and the answer in its top bit. A hash, not the low bits, so that scripts
  // whose code points differ from ASCII's only above bit 10 (Cyrillic) do not evict each other.
  static constexpr std::size_t kCacheSize = 1024;
  static constexpr std::uint32_t kNotAsked = 0xFFFFFFFF;
  static constexpr std::uint32_t kYes = 0x80000000;
  static constexpr std::uint8_t kLowNo = 1;
  static constexpr std::uint8_t kLowYes = 2;
  static std::size_t slot(char32_t c) {
    return (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 22;  // 10 bits: kCacheSize
  }
  struct Leaf {
    pcre2_code* re = nullptr;
    std::array<std::uint8_t, 256> low{};
    std::vector<std::uint32_t> cache = std::vector<std::uint32_t>(kCacheSize, kNotAsked);
    // How many characters from each place of the subject pass the test in a row, for the
    // subject of `run_subject[place]` (a repeat of one character asks from every place it starts).
    std::vector<int> run;
    std::vector<std::uint32_t> run_subject;
  };
  std::vector<Leaf> leaves;  // the program's, then \w and the ASCII word class
  std::uint32_t word = 0;
  std::uint32_t ascii_word = 0;
  pcre2_match_data* data = nullptr;
  std::uint32_t groups = 0;

  // The subject: code points and where each begins (one more at the end).
  std::vector<char32_t> cp;
  std::vector<std::size_t> offsets;
  int end = 0;
  std::uint32_t subject = 0;  // counts the subjects, for the answers kept per place

  // The state of one search, as Python's engine keeps it.
  std::vector<int> mark;
  int lastmark = -1;
  int lastindex = -1;
  // Marks saved while alternatives are tried: a stack whose top is `saved_top`, kept at its
  // largest size so that a try allocates nothing.
  std::vector<int> saved;
  std::size_t saved_top = 0;
  Repeat* repeat = nullptr;
  int state_ptr = 0;
  int start = 0;
  bool must_advance = false;
  std::uint64_t steps = 0;
  std::uint64_t limit = 0;

  ~Impl() {
    for (Leaf& leaf : leaves) pcre2_code_free(leaf.re);
    pcre2_match_data_free(data);
  }

  std::uint32_t add_leaf(const std::string& pcre, bool caseless) {
    Leaf leaf;
    int error = 0;
    PCRE2_SIZE offset = 0;
    leaf.re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre.data()), pcre.size(),
                            PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_ANCHORED |
                                PCRE2_NEVER_BACKSLASH_C | (caseless ? PCRE2_CASELESS : 0),
                            &error, &offset, nullptr);
    if (!leaf.re) throw RulesError("Düzenli ifade için bellek ayrılamadı.");
    leaves.push_back(std::move(leaf));
    return static_cast<std::uint32_t>(leaves.size() - 1);
  }

  bool test(std::uint32_t k, char32_t c) {
    if (k >= kAny) return k == kAnyAll || c != '\n';
    Leaf& leaf = leaves[k];
    if (c < 256) {
      std::uint8_t& known = leaf.low[c];
      if (known == 0) known = ask(leaf, c) ? kLowYes : kLowNo;
      return known == kLowYes;
    }
    std::uint32_t& entry = leaf.cache[slot(c)];
    if ((entry & ~kYes) == c) return (entry & kYes) != 0;
    const bool yes = ask(leaf, c);
    entry = static_cast<std::uint32_t>(c) | (yes ? kYes : 0);
    return yes;
  }

  bool ask(const Leaf& leaf, char32_t c) {
    char text[4];
    const std::size_t n = encode_utf8(text, c);
    return pcre2_match(leaf.re, reinterpret_cast<PCRE2_SPTR>(text), n, 0, 0, data, nullptr) >= 0;
  }

  static std::size_t encode_utf8(char* out, char32_t c) {
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      return 1;
    }
    if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      return 2;
    }
    if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }

  bool is_word(int at, bool unicode) {
    return test(unicode ? word : ascii_word, cp[static_cast<std::size_t>(at)]);
  }

  bool at(int ptr, std::uint32_t what) {
    switch (what) {
      case kAtBegin:
      case kAtBeginString:
        return ptr == 0;
      case kAtBeginLine:
        return ptr == 0 || cp[static_cast<std::size_t>(ptr - 1)] == '\n';
      case kAtEnd:
        return ptr == end || (end - ptr == 1 && cp[static_cast<std::size_t>(ptr)] == '\n');
      case kAtEndLine:
        return ptr == end || cp[static_cast<std::size_t>(ptr)] == '\n';
      case kAtEndString:
        return ptr == end;
      default: {
        if (end == 0) return false;
        const bool unicode = what == kAtBoundaryUnicode || what == kAtNonBoundaryUnicode;
        const bool before = ptr > 0 && is_word(ptr - 1, unicode);
        const bool after = ptr < end && is_word(ptr, unicode);
        const bool boundary = what == kAtBoundary || what == kAtBoundaryUnicode;
        return boundary ? before != after : before == after;
      }
    }
  }

  // Python's MARK_PUSH and its pops: the marks up to `last`, kept while an alternative is tried.
  void mark_push(int last) {
    if (last < 0) return;
    const auto n = static_cast<std::size_t>(last + 1);
    if (saved.size() < saved_top + n) saved.resize(std::max(2 * saved.size(), saved_top + n));
    int* to = saved.data() + saved_top;
    const int* from = mark.data();
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    saved_top += n;
  }
  void mark_pop(int last, bool keep) {
    if (last < 0) return;
    const auto n = static_cast<std::size_t>(last + 1);
    const int* from = saved.data() + saved_top - n;
    int* to = mark.data();
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    if (!keep) saved_top -= n;
  }
  void mark_discard(int last) {
    if (last >= 0) saved_top -= static_cast<std::size_t>(last + 1);
  }

  // How many times the one-character item at `item` matches from the state's position, at most
  // `most` (kOpenEnded: no bound). Python's count().
  int run_length(std::uint32_t k, int p) {
    if (k >= kAny) {
      int q = p;
      while (q < end && test(k, cp[static_cast<std::size_t>(q)])) ++q;
      return q - p;
    }
    Leaf& leaf = leaves[k];
    if (leaf.run.size() < cp.size() + 1) {
      leaf.run.resize(cp.size() + 1);
      leaf.run_subject.resize(cp.size() + 1);
    }
    auto known = [&](int q) { return leaf.run_subject[static_cast<std::size_t>(q)] == subject; };
    int q = p;
    while (q < end && !known(q) && test(k, cp[static_cast<std::size_t>(q)])) ++q;
    int length = 0;
    if (q < end) {
      if (!known(q)) {
        leaf.run[static_cast<std::size_t>(q)] = 0;
        leaf.run_subject[static_cast<std::size_t>(q)] = subject;
      }
      length = leaf.run[static_cast<std::size_t>(q)];
    }
    for (int r = q; r-- > p;) {
      leaf.run[static_cast<std::size_t>(r)] = ++length;
      leaf.run_subject[static_cast<std::size_t>(r)] = subject;
    }
    return length;
  }

  int count(std::uint32_t item, std::uint32_t most, std::uint32_t depth) {
    const int from = state_ptr;
    int stop = end;
    if (most != kOpenEnded && static_cast<std::int64_t>(most) < end - from)
      stop = from + static_cast<int>(most);
    if (code[item] == kOpLeaf) {
      // At most one: the test itself, cheaper than the runs kept for longer repeats.
      if (stop - from <= 1)
        return stop > from && test(code[item + 1], cp[static_cast<std::size_t>(from)]) ? 1 : 0;
      return std::min(run_length(code[item + 1], from), stop - from);
    }
    while (state_ptr < stop) {
      const int r = match(item, false, depth + 1);
      if (r < 0) return r;
      if (r == 0) break;
    }
    const int n = state_ptr - from;
    state_ptr = from;
    return n;
  }

  // What the first character of a match from a place in the program must be: one of `leaves`
  // passes it. Unknown where the match may take no character there, or where the program goes on
  // in ways not followed here (backreferences). A try that is bound to fail at its first character
  // is skipped, as long as it would set no mark that stays visible after it fails (Python keeps
  // those, at indices up to the last mark): `min_mark` is the least index it may set before that.
  struct First {
    bool known = false;
    std::vector<std::uint32_t> leaves;
    std::uint32_t min_mark = kOpenEnded;
    // Whether one of `leaves` passes each of the first 256 code points (as Leaf::low).
    std::array<std::uint8_t, 256> low{};
    // For the subject `scanned`: whether the character at each place passes, and the nearest
    // place at or before (after) each place where one does, or -1 (the subject's end).
    std::vector<std::uint8_t> passes;
    std::vector<int> before;
    std::vector<int> after;
    std::uint32_t scanned = 0;
  };
  // Tests that some character of every match must pass: the one-character items that the program
  // takes on its main line (not inside an alternative, an optional or repeated part, a lookaround).
  // Those characters lie at or after where the match starts, so no match starts after the last
  // place where one of them passes (`required_last`, for the subject `required_subject`).
  std::vector<std::uint32_t> required;
  int required_last = 0;
  std::uint32_t required_subject = 0;

  void find_required() {
    for (std::uint32_t pc = 0; pc < code.size();) {
      switch (code[pc]) {
        case kOpLeaf:
          required.push_back(code[pc + 1]);
          pc += 2;
          break;
        case kOpMark:
        case kOpAt:
        case kOpGroupRef:
        case kOpGroupRefIgnore:
          pc += 2;
          break;
        case kOpRepeatOne:
        case kOpMinRepeatOne:
        case kOpPossessiveRepeatOne: {
          const std::uint32_t p = pc + 1;
          if (code[p + 1] >= 1 && code[p + 3] == kOpLeaf) required.push_back(code[p + 4]);
          pc = p + code[p];
          break;
        }
        case kOpRepeat:
        case kOpPossessiveRepeat: {
          const std::uint32_t p = pc + 1;
          pc = p + code[p] + (code[pc] == kOpPossessiveRepeat ? 1 : 2);
          break;
        }
        case kOpBranch: {
          std::uint32_t p = pc + 1;
          while (code[p]) p += code[p];
          pc = p + 1;
          break;
        }
        case kOpAtomic:
        case kOpAssert:
        case kOpAssertNot:
          pc += 1 + code[pc + 1];
          break;
        default:
          return;  // the rest is not followed here
      }
    }
  }
  int last_required_place() {
    if (required_subject != subject) {
      required_subject = subject;
      required_last = end;
      for (std::uint32_t k : required) {
        int p = end - 1;
        while (p >= 0 && !test(k, cp[static_cast<std::size_t>(p)])) --p;
        required_last = std::min(required_last, p);
      }
    }
    return required_last;
  }

  std::deque<First> firsts;      // a deque: references to its entries stay valid as it grows
  std::vector<First*> first_at;  // by place in the program; null: not worked out yet

  // Adds to `f` the tests for the first character of a match from `pc`; `after` holds where the
  // match goes on when a sub-program (an atomic group, a possessive pass) ends.
  struct Walk {
    First f;
    std::vector<std::uint32_t> seen;  // the untils whose passes are counted in already
    int budget = 10'000;
  };
  bool walk(std::uint32_t pc, std::vector<std::uint32_t> after, Walk& w) {
    First& f = w.f;
    for (;;) {
      if (--w.budget < 0) return false;
      switch (code[pc]) {
        case kOpFailure:
          return true;
        case kOpLeaf:
          f.leaves.push_back(code[pc + 1]);
          return true;
        case kOpMark:
          f.min_mark = std::min(f.min_mark, code[pc + 1]);
          pc += 2;
          break;
        case kOpAt:
          pc += 2;
          break;
        case kOpJump:
          pc += 1 + code[pc + 1];
          break;
        case kOpBranch:
          for (std::uint32_t p = pc + 1; code[p]; p += code[p])
            if (!walk(p + 1, after, w)) return false;
          return true;
        case kOpRepeatOne:
        case kOpMinRepeatOne:
        case kOpPossessiveRepeatOne: {
          const std::uint32_t p = pc + 1;
          if (!walk(p + 3, {}, w)) return false;
          if (code[p + 1] >= 1) return true;
          pc = p + code[p];
          break;
        }
        case kOpRepeat:
        case kOpPossessiveRepeat: {
          // A pass that takes no character goes on after the loop: past its until (which the
          // walk meets) or past the end of a possessive pass.
          const std::uint32_t p = pc + 1;
          std::vector<std::uint32_t> inner = after;
          if (code[pc] == kOpPossessiveRepeat) inner.push_back(p + code[p] + 1);
          if (!walk(p + 3, inner, w)) return false;
          if (code[p + 1] >= 1) return true;
          pc = p + code[p] + (code[pc] == kOpPossessiveRepeat ? 1 : 2);
          break;
        }
        case kOpMaxUntil:
        case kOpMinUntil: {
          // Another pass, or what follows the loop.
          if (std::find(w.seen.begin(), w.seen.end(), pc) == w.seen.end()) {
            w.seen.push_back(pc);
            if (!walk(pc - code[pc + 1] + 3, after, w)) return false;
          }
          pc += 2;
          break;
        }
        case kOpAtomic: {
          std::vector<std::uint32_t> inner = after;
          inner.push_back(pc + 1 + code[pc + 1]);
          return walk(pc + 2, inner, w);
        }
        case kOpSuccess:
          if (after.empty()) return false;
          pc = after.back();
          after.pop_back();
          break;
        case kOpAssert:
        case kOpAssertNot:
          // Takes no character, but may set any mark of its own.
          f.min_mark = 0;
          pc += 1 + code[pc + 1];
          break;
        case kOpGroupRefExists:
          if (!walk(pc + 3, after, w)) return false;
          pc = pc + 1 + code[pc + 2];
          break;
        default:
          return false;
      }
    }
  }

  First& first(std::uint32_t pc) {
    First* known = first_at[pc];
    return known ? *known : work_out_first(pc);
  }
  First& work_out_first(std::uint32_t pc) {
    Walk w;
    w.f.known = walk(pc, {}, w);
    First f = std::move(w.f);
    std::sort(f.leaves.begin(), f.leaves.end());
    f.leaves.erase(std::unique(f.leaves.begin(), f.leaves.end()), f.leaves.end());
    firsts.push_back(std::move(f));
    first_at[pc] = &firsts.back();
    return firsts.back();
  }

  // Whether a try from `pc` at `ptr` may match (false only when it is bound to fail at once,
  // leaving nothing behind).
  bool may_start(std::uint32_t pc, int ptr) {
    First& f = first(pc);
    return !skippable(f) || passes(f, ptr);
  }
  // Whether tries described by `f` may be skipped when bound to fail (marks do not change while a
  // loop tries one place after another: each failed try restores them).
  bool skippable(const First& f) const {
    return f.known && static_cast<std::int64_t>(f.min_mark) > lastmark;
  }
  bool passes(First& f, int ptr) {
    scan(f);
    return f.passes[static_cast<std::size_t>(ptr)] != 0;
  }

  // Works out the answers of `f` for every place of the subject at once.
  void scan(First& f) {
    if (f.scanned != subject) rescan(f);
  }
  void rescan(First& f) {
    const auto n = cp.size();
    f.passes.assign(n + 1, 0);
    f.before.resize(n + 1);
    f.after.resize(n + 1);
    int last = -1;
    for (std::size_t p = 0; p < n; ++p) {
      const char32_t c = cp[p];
      bool yes = false;
      if (c < 256 && f.low[c] != 0) {
        yes = f.low[c] == kLowYes;
      } else {
        for (std::uint32_t k : f.leaves)
          if (test(k, c)) {
            yes = true;
            break;
          }
        if (c < 256) f.low[c] = yes ? kLowYes : kLowNo;
      }
      if (yes) {
        f.passes[p] = 1;
        last = static_cast<int>(p);
      }
      f.before[p] = last;
    }
    f.before[n] = last;
    int next = end;
    for (std::size_t p = n + 1; p-- > 0;) {
      if (f.passes[p]) next = static_cast<int>(p);
      f.after[p] = next;
    }
    f.scanned = subject;
  }

  // Python's match(): runs the program from `pc` at the state's position to its end. 1 on a match
  // (the state's position is then where it ended), 0 on none, negative when a bound is reached.
  // `depth`: how deep this call nests, 1 for the search's own.
  int match(std::uint32_t pc, bool toplevel, std::uint32_t depth) {
    if (depth > kMaxDepth) return kDepthLimit;
    // The work is counted as PCRE2 counts its own: one unit for each try of a part of the
    // program (each call here), which runs at most the program's length of operations before it
    // tries another part or ends.
    if (++steps > limit) return kWorkLimit;
    int ptr = state_ptr;
    int ret = 0;
    for (;;) {
      switch (code[pc++]) {
        case kOpFailure:
          return kFail;
        case kOpSuccess:
          if (toplevel && must_advance && ptr == start) return kFail;
          state_ptr = ptr;
          return kMatch;
        case kOpMark: {
          const int i = static_cast<int>(code[pc++]);
          if (i & 1) lastindex = i / 2 + 1;
          if (i > lastmark) {
            for (int j = lastmark + 1; j < i; ++j) mark[static_cast<std::size_t>(j)] = kUnset;
            lastmark = i;
          }
          mark[static_cast<std::size_t>(i)] = ptr;
          break;
        }
        case kOpLeaf:
          if (ptr >= end || !test(code[pc], cp[static_cast<std::size_t>(ptr)])) return kFail;
          ++pc;
          ++ptr;
          break;
        case kOpAt:
          if (!at(ptr, code[pc])) return kFail;
          ++pc;
          break;
        case kOpJump:
          pc += code[pc];
          break;
        case kOpBranch: {
          const int last = lastmark;
          const int index = lastindex;
          const bool keep = repeat != nullptr;
          if (keep) mark_push(last);
          for (; code[pc]; pc += code[pc]) {
            if (!may_start(pc + 1, ptr)) continue;
            state_ptr = ptr;
            ret = match(pc + 1, toplevel, depth + 1);
            if (ret) {
              if (ret > 0 && keep) mark_discard(last);
              return ret;
            }
            if (keep) mark_pop(last, true);
            lastmark = last;
            lastindex = index;
          }
          if (keep) mark_discard(last);
          return kFail;
        }
        case kOpRepeatOne:
        case kOpPossessiveRepeatOne: {
          const bool possessive = code[pc - 1] == kOpPossessiveRepeatOne;
          const std::uint32_t least = code[pc + 1];
          if (static_cast<std::int64_t>(least) > end - ptr) return kFail;
          state_ptr = ptr;
          int n = count(pc + 3, code[pc + 2], depth);
          if (n < 0) return n;
          ptr += n;
          if (n < static_cast<int>(least)) return kFail;
          const std::uint32_t tail = pc + code[pc];
          if (code[tail] == kOpSuccess && ptr == end &&
              !(toplevel && must_advance && ptr == start)) {
            state_ptr = ptr;
            return kMatch;
          }
          if (possessive) {
            pc = tail;
            break;
          }
          const int last = lastmark;
          const int index = lastindex;
          const bool keep = repeat != nullptr;
          if (keep) mark_push(last);
          First& then = first(tail);
          const bool skip = skippable(then);
          if (skip) scan(then);
          while (n >= static_cast<int>(least)) {
            if (skip) {
              // Straight to the last place where the rest may match.
              const int to = then.before[static_cast<std::size_t>(ptr)];
              n -= ptr - to;
              ptr = to;
              if (n < static_cast<int>(least)) break;
            }
            state_ptr = ptr;
            ret = match(tail, toplevel, depth + 1);
            if (ret) {
              if (ret > 0 && keep) mark_discard(last);
              return ret;
            }
            if (keep) mark_pop(last, true);
            lastmark = last;
            lastindex = index;
            --ptr;
            --n;
          }
          if (keep) mark_discard(last);
          return kFail;
        }
        case kOpMinRepeatOne: {
          const std::uint32_t least = code[pc + 1];
          const std::uint32_t most = code[pc + 2];
          if (static_cast<std::int64_t>(least) > end - ptr) return kFail;
          state_ptr = ptr;
          std::int64_t n = 0;
          if (least != 0) {
            const int r = count(pc + 3, least, depth);
            if (r < 0) return r;
            if (r < static_cast<int>(least)) return kFail;
            n = r;
            ptr += r;
          }
          const std::uint32_t tail = pc + code[pc];
          if (code[tail] == kOpSuccess && !(toplevel && must_advance && ptr == start)) {
            state_ptr = ptr;
            return kMatch;
          }
          const int last = lastmark;
          const int index = lastindex;
          const bool keep = repeat != nullptr;
          if (keep) mark_push(last);
          while (most == kOpenEnded || n <= static_cast<std::int64_t>(most)) {
            state_ptr = ptr;
            ret = may_start(tail, ptr) ? match(tail, toplevel, depth + 1) : kFail;
            if (ret) {
              if (ret > 0 && keep) mark_discard(last);
              return ret;
            }
            if (keep) mark_pop(last, true);
            lastmark = last;
            lastindex = index;
            state_ptr = ptr;
            const int r = count(pc + 3, 1, depth);
            if (r < 0) return r;
            if (r == 0) break;
            ++ptr;
            ++n;
          }
          if (keep) mark_discard(last);
          return kFail;
        }
        case kOpRepeat: {
          Repeat rep{-1, pc, kNoPosition, repeat};
          repeat = &rep;
          state_ptr = ptr;
          ret = match(pc + code[pc], toplevel, depth + 1);
          repeat = rep.prev;
          return ret;
        }
        case kOpMaxUntil: {
          const std::uint32_t tail = pc + 1;
          Repeat* rep = repeat;
          state_ptr = ptr;
          const std::int64_t n = rep->count + 1;
          const std::uint32_t least = code[rep->pattern + 1];
          const std::uint32_t most = code[rep->pattern + 2];
          if (n < static_cast<std::int64_t>(least)) {
            rep->count = n;
            ret = match(rep->pattern + 3, toplevel, depth + 1);
            if (ret) return ret;
            rep->count = n - 1;
            state_ptr = ptr;
            return kFail;
          }
          if ((most == kOpenEnded || n < static_cast<std::int64_t>(most)) &&
              state_ptr != rep->last_ptr) {
            rep->count = n;
            const int last = lastmark;
            const int index = lastindex;
            mark_push(last);
            const int last_ptr = rep->last_ptr;
            rep->last_ptr = state_ptr;
            ret = match(rep->pattern + 3, toplevel, depth + 1);
            rep->last_ptr = last_ptr;
            if (ret) {
              if (ret > 0) mark_discard(last);
              return ret;
            }
            mark_pop(last, false);
            lastmark = last;
            lastindex = index;
            rep->count = n - 1;
            state_ptr = ptr;
          }
          repeat = rep->prev;
          ret = match(tail, toplevel, depth + 1);
          repeat = rep;
          if (ret) return ret;
          state_ptr = ptr;
          return kFail;
        }
        case kOpMinUntil: {
          const std::uint32_t tail = pc + 1;
          Repeat* rep = repeat;
          state_ptr = ptr;
          const std::int64_t n = rep->count + 1;
          const std::uint32_t least = code[rep->pattern + 1];
          const std::uint32_t most = code[rep->pattern + 2];
          if (n < static_cast<std::int64_t>(least)) {
            rep->count = n;
            ret = match(rep->pattern + 3, toplevel, depth + 1);
            if (ret) return ret;
            rep->count = n - 1;
            state_ptr = ptr;
            return kFail;
          }
          repeat = rep->prev;
          const int last = lastmark;
          const int index = lastindex;
          if (repeat) mark_push(last);
          ret = match(tail, toplevel, depth + 1);
          Repeat* const of_tail = repeat;
          repeat = rep;
          if (ret) {
            if (ret > 0 && of_tail) mark_discard(last);
            return ret;
          }
          if (of_tail) mark_pop(last, false);
          lastmark = last;
          lastindex = index;
          state_ptr = ptr;
          if ((most != kOpenEnded && n >= static_cast<std::int64_t>(most)) ||
              state_ptr == rep->last_ptr)
            return kFail;
          rep->count = n;
          const int last_ptr = rep->last_ptr;
          rep->last_ptr = state_ptr;
          ret = match(rep->pattern + 3, toplevel, depth + 1);
          rep->last_ptr = last_ptr;
          if (ret) return ret;
          rep->count = n - 1;
          state_ptr = ptr;
          return kFail;
        }
        case kOpPossessiveRepeat: {
          const std::uint32_t least = code[pc + 1];
          const std::uint32_t most = code[pc + 2];
          state_ptr = ptr;
          Repeat rep{-1, 0, kNoPosition, repeat};
          repeat = &rep;
          std::int64_t n = 0;
          while (n < static_cast<std::int64_t>(least)) {
            ret = match(pc + 3, false, depth + 1);
            if (ret < 0) return ret;
            if (ret == 0) {
              state_ptr = ptr;
              repeat = rep.prev;
              return kFail;
            }
            ++n;
          }
          int before = kNoPosition;
          while ((most == kOpenEnded || n < static_cast<std::int64_t>(most)) &&
                 state_ptr != before) {
            const int last = lastmark;
            const int index = lastindex;
            mark_push(last);
            before = state_ptr;
            ret = match(pc + 3, false, depth + 1);
            if (ret < 0) return ret;
            if (ret) {
              mark_discard(last);
              ++n;
            } else {
              mark_pop(last, false);
              lastmark = last;
              lastindex = index;
              state_ptr = before;
              break;
            }
          }
          repeat = rep.prev;
          pc += code[pc] + 1;
          ptr = state_ptr;
          break;
        }
        case kOpAtomic:
          state_ptr = ptr;
          ret = match(pc + 1, false, depth + 1);
          if (ret < 0) return ret;
          if (ret == 0) {
            state_ptr = ptr;
            return kFail;
          }
          pc += code[pc];
          ptr = state_ptr;
          break;
        case kOpGroupRef:
        case kOpGroupRefIgnore: {
          const bool caseless = code[pc - 1] == kOpGroupRefIgnore;
          const int g = static_cast<int>(code[pc]) * 2;
          if (g >= lastmark) return kFail;
          int p = mark[static_cast<std::size_t>(g)];
          const int e = mark[static_cast<std::size_t>(g + 1)];
          if (p < 0 || e < 0 || e < p) return kFail;
          for (; p < e; ++p, ++ptr) {
            if (ptr >= end) return kFail;
            const char32_t a = cp[static_cast<std::size_t>(ptr)];
            const char32_t b = cp[static_cast<std::size_t>(p)];
            if (a != b && !(caseless && u_tolower(static_cast<UChar32>(a)) ==
                                            u_tolower(static_cast<UChar32>(b))))
              return kFail;
          }
          ++pc;
          break;
        }
        case kOpGroupRefExists: {
          const int g = static_cast<int>(code[pc]) * 2;
          const bool set =
              g < lastmark && mark[static_cast<std::size_t>(g)] >= 0 &&
              mark[static_cast<std::size_t>(g + 1)] >= 0 &&
              mark[static_cast<std::size_t>(g + 1)] >= mark[static_cast<std::size_t>(g)];
          pc += set ? 2 : code[pc + 1];
          break;
        }
        case kOpAssert: {
          const std::uint32_t back = code[pc + 1];
          if (static_cast<std::int64_t>(ptr) < static_cast<std::int64_t>(back)) return kFail;
          state_ptr = ptr - static_cast<int>(back);
          ret = match(pc + 2, false, depth + 1);
          if (ret <= 0) return ret;
          pc += code[pc];
          break;
        }
        case kOpAssertNot: {
          const std::uint32_t back = code[pc + 1];
          if (static_cast<std::int64_t>(ptr) >= static_cast<std::int64_t>(back)) {
            state_ptr = ptr - static_cast<int>(back);
            const int last = lastmark;
            const int index = lastindex;
            const bool keep = repeat != nullptr;
            if (keep) mark_push(last);
            ret = match(pc + 2, false, depth + 1);
            if (ret) {
              if (ret > 0 && keep) mark_discard(last);
              return ret > 0 ? kFail : ret;
            }
            if (keep) mark_pop(last, false);
            lastmark = last;
            lastindex = index;
          }
          pc += code[pc];
          break;
        }
        default:
          return kFail;
      }
    }
  }
};

OwnMatcher::OwnMatcher(Translation::Program program, std::uint32_t groups) : impl_(new Impl) {
  Impl& m = *impl_;
  m.code = std::move(program.code);
  m.groups = groups;
  for (const Translation::Program::Leaf& leaf : program.leaves)
    m.add_leaf(leaf.pcre, leaf.caseless);
  m.word = m.add_leaf("\\w", false);
  m.ascii_word = m.add_leaf("[0-9A-Z_a-z]", false);
  m.data = pcre2_match_data_create(1, nullptr);
  if (!m.data) throw RulesError("Düzenli ifade için bellek ayrılamadı.");
  m.mark.assign(static_cast<std::size_t>(groups) * 2, kUnset);
  m.first_at.assign(m.code.size(), nullptr);
  m.find_required();
}

OwnMatcher::~OwnMatcher() = default;

void OwnMatcher::set_subject(std::string_view s) {
  Impl& m = *impl_;
  m.cp.clear();
  m.offsets.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + len > s.size()) len = s.size() - i;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    m.cp.push_back(c);
    m.offsets.push_back(i);
    i += len;
  }
  m.offsets.push_back(s.size());
  m.end = static_cast<int>(m.cp.size());
  ++m.subject;
}

OwnMatcher::Result OwnMatcher::search(std::size_t pos, bool not_empty_at_start, std::uint64_t limit,
                                      std::vector<std::size_t>& ovector) {
  Impl& m = *impl_;
  m.steps = 0;
  m.limit = limit;
  m.must_advance = not_empty_at_start;
  const auto first = static_cast<int>(std::lower_bound(m.offsets.begin(), m.offsets.end(), pos) -
                                      m.offsets.begin());
  int status = kFail;
  Impl::First& start = m.first(0);
  if (start.known) m.scan(start);
  const int last = m.last_required_place();
  for (int at = first; at <= last; ++at) {
    if (start.known) {
      at = start.after[static_cast<std::size_t>(at)];
      if (at > last || (at == m.end && !m.passes(start, at))) break;
    }
    m.lastmark = m.lastindex = -1;
    m.repeat = nullptr;
    m.saved_top = 0;
    m.start = m.state_ptr = at;
    status = m.match(0, at == first, 1);
    if (status != kFail) break;
  }
  if (status == kWorkLimit) return Result::work_limit;
  if (status == kDepthLimit) return Result::depth_limit;
  if (status == kFail) return Result::no_match;
  ovector.assign(2 * (static_cast<std::size_t>(m.groups) + 1), ~std::size_t{0});
  ovector[0] = m.offsets[static_cast<std::size_t>(m.start)];
  ovector[1] = m.offsets[static_cast<std::size_t>(m.state_ptr)];
  for (std::uint32_t g = 0; g < m.groups; ++g) {
    const auto j = static_cast<std::size_t>(g) * 2;
    if (static_cast<int>(j) + 1 > m.lastmark) continue;
    const int b = m.mark[j];
    const int e = m.mark[j + 1];
    if (b < 0 || e < 0 || b > e) continue;
    ovector[j + 2] = m.offsets[static_cast<std::size_t>(b)];
    ovector[j + 3] = m.offsets[static_cast<std::size_t>(e)];
  }
  return Result::match;
}

}  // namespace korvane::rules::detail
