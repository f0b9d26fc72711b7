/*
 * Turns a pattern in a Python-like dialect into PCRE2 text and, where the two engines would give
 * different results, also into a program for the project's own matcher. Translator is a recursive
 * descent parser that writes the PCRE2 text while it reads, and pairs output offsets with pattern
 * positions. The parse methods report through shared members: made_ holds the tree node just built
 * and empty_ says whether the item just read can match an empty text, so a caller must read them
 * before parsing further. translate_pattern first runs without a tree; only if that pass sets own
 * does a second run build the tree, which compile then lowers to code. Errors leave as
 * DialectError with a position in the pattern.
 */
#include "rules/regex_dialect.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "rules/internal.hpp"

namespace korvane::rules::detail {
namespace {

using namespace own;

// Groups are parsed, measured and compiled by recursion, so this bounds the stack: the 201st open
// group is refused by enter.
constexpr int kMaxNesting = 200;
constexpr std::uint32_t kMaxRepeat = 65535;  // PCRE2's bound on {m,n}

// The surrogates that Python's surrogateescape uses for the undecodable bytes 0x80 to 0xFF. They
// are moved to kPcreEscapeBase + 0x80 and up on output, since PCRE2 cannot hold surrogates.
bool is_escape(char32_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}
// Includes the escapes, so code that treats those differently must ask is_escape first.
bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
bool ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool octal(char32_t c) {
  return c >= '0' && c <= '7';
}
// Returns -1 for anything but a hex digit, which read_hex relies on to find an escape that is too
// short.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Digits come out lowest first, hence the insertion at the front. The loop runs at least once, so
// zero gives \x{0} and not empty braces.
std::string hex(char32_t c) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  do {
    h.insert(h.begin(), digits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  return "\\x{" + h + "}";
}

using Range = CodeRange;
using Ranges = std::vector<Range>;

// \s is Python's str.isspace(), which counts U+001C..U+001F; PCRE2's own \s does not.
const Ranges kSpace(kPythonSpace.begin(), kPythonSpace.end());
// Range lists here are ascending and do not overlap, which complement needs.
const Ranges kAsciiSpace = {{0x09, 0x0D}, {0x20, 0x20}};
const Ranges kAsciiDigit = {{'0', '9'}};
// Ordered by code point: '_' is 0x5F, between 'Z' and 'a'.
const Ranges kAsciiWord = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};

// The complement within the code points PCRE2 can hold (surrogates excluded).
Ranges complement(const Ranges& r) {
  // Collects the gaps between sorted ranges, then cuts the surrogates out. For the ASCII digits
  // the gaps are 0..0x2F and 0x3A..0x10FFFF, and the second is split into 0x3A..0xD7FF and
  // 0xE000..0x10FFFF.
  Ranges out;
  char32_t next = 0;
  for (const Range& x : r) {
    // The test also keeps x.lo - 1 from wrapping when a range starts at zero.
    if (x.lo > next) out.push_back({next, x.lo - 1});
    next = x.hi + 1;
  }
  // When the last range ends at 0x10FFFF, next is 0x110000 and there is no tail to add.
  if (next <= 0x10FFFF) out.push_back({next, 0x10FFFF});
  Ranges clean;
  for (const Range& x : out) {
    if (x.hi < 0xD800 || x.lo > 0xDFFF) {
      clean.push_back(x);
      continue;
    }
    if (x.lo < 0xD800) clean.push_back({x.lo, 0xD7FF});
    if (x.hi > 0xDFFF) clean.push_back({0xE000, x.hi});
  }
  return clean;
}

// Writes no brackets, so the same text can be joined with other members inside one class.
void append_ranges(std::string& out, const Ranges& r) {
  for (const Range& x : r) {
    out += hex(x.lo);
    if (x.hi != x.lo) out += "-" + hex(x.hi);
  }
}

std::string class_of(const Ranges& r, bool negate) {
  std::string s = negate ? "[^" : "[";
  append_ranges(s, r);
  return s + "]";
}

// A range of the user's code points as PCRE2 ranges: surrogates dropped, escapes moved.
void add_user_range(Ranges& out, char32_t lo, char32_t hi) {
  // For U+D000..U+E010 this adds U+D000..U+D7FF, then the moved escapes, then U+E000..U+E010.
  if (lo < 0xD800) out.push_back({lo, std::min<char32_t>(hi, 0xD7FF)});
  // A range that lies wholly in U+D800..U+DC7F adds nothing at all, so a class can end up with no
  // members; parse_class handles that case.
  const char32_t elo = std::max<char32_t>(lo, 0xDC80);
  const char32_t ehi = std::min<char32_t>(hi, 0xDCFF);
  if (elo <= ehi)
    out.push_back({kPcreEscapeBase + (elo - 0xDC00), kPcreEscapeBase + (ehi - 0xDC00)});
  if (hi > 0xDFFF) out.push_back({std::max<char32_t>(lo, 0xE000), hi});
}

const char* kAsciiWordClass = "[0-9A-Z_a-z]";

// Good for one run only: run moves the result out, and the counters and flags are not reset.
class Translator {
 public:
  // The tree is built only when asked for (a second reading of a pattern found to need our own
  // matcher): other patterns, however long, cost no more than their PCRE2 text.
  Translator(std::u32string p, bool tree) : tree_(tree), p_(std::move(p)) {
    // The parse code touches nodes_[seq] and nodes_.back() whether or not there is a tree. Without
    // one, node() returns 0 and those accesses land on this dummy.
    if (!tree_) nodes_.resize(1);  // one node that stands for all, and holds nothing
  }

  Translation run() {
    t_.options = 0;
    t_.groups = 0;
    // Starts true and is only ever cleared: by lazy, possessive and {0} repeats, atomic groups,
    // lookarounds, backreferences, conditionals and groups that can match an empty text.
    t_.shortcuts = true;
    // Keeps closed_[n] lined up with group number n.
    closed_.push_back(true);  // group 0
    parse_alternation(true);
    // The parse stops only at the end or at a ')' that no open group claimed, so text left over
    // means an unmatched ')'.
    if (!at_end()) fail("eşi olmayan kapama parantezi", i_);
    // A numeric condition may name a group that opens later, as in (?(2)a|b)(x)(y), so it can be
    // checked only once the total is known.
    for (const auto& [group, pos] : cond_refs_)
      if (group > t_.groups) fail("tanımsız grup numarası " + std::to_string(group), pos);
    if (global_ascii_ && global_unicode_) fail("a ve u bayrakları birlikte kullanılamaz", 0);
    // In the pass without a tree own may be set while there is nothing to compile;
    // translate_pattern then runs a second pass.
    if (t_.own && tree_) {
      // The alternation of the whole pattern was made last.
      const std::uint32_t top = made_;
      compile(top);
      emit(own::kOpSuccess);
    } else {
      t_.program = {};
    }
    return std::move(t_);
  }

 private:
  // What parse_repeat may attach to: only plain. So ^* and a** are errors, while (a*)* is
  // accepted, because a group counts as plain whatever it holds.
  enum class Item { none, anchor, repeat, plain };
  // What an item holds: the groups numbered from first_group on, the conditionals and
  // backreferences from first_reference on (both up to the end so far). Empty for all but groups.
  struct Span {
    std::uint64_t first_group;
    std::size_t first_reference;
  };
  // The flags in force at the current position. A global (?i) changes them in place; a scoped
  // (?i:...) saves them, changes them and puts them back after its body.
  struct Flags {
    bool verbose = false;
    bool ascii = false;
    bool caseless = false;
    bool multiline = false;
    bool dotall = false;
  };
  struct ClassItem {
    enum Kind { literal, category } kind;
    char32_t value;  // the code point, or the category letter
  };

  // The pattern as a tree, for our own matcher (used only when t_.own is set): a sequence of
  // items, alternatives, a single character's test (a leaf), a position test, a group (capturing
  // when `a` is its number), an atomic group, a repeat, a backreference, a conditional, a
  // lookaround.
  struct Node {
    // The shape of kids is fixed: an alt holds one seq for each branch; group, atomic and look
    // hold one alt; repeat holds the repeated item; cond holds one or two seqs directly, with no
    // alt between; leaf, at and ref hold none.
    enum Kind : std::uint8_t { seq, alt, leaf, at, group, atomic, repeat, ref, cond, look } kind;
    std::uint32_t a = 0;    // leaf index, position code, group number
    std::uint32_t min = 0;  // repeat: passes; look: 1 behind
    std::uint32_t max = 0;  // repeat: passes (kOpenEnded: no bound)
    std::uint8_t mode = 0;  // repeat: 0 greedy, 1 lazy, 2 possessive; look: 1 negative;
                            // ref: 1 caseless; leaf: 1 when several may merge into one set
    std::vector<std::uint32_t> kids;
  };
  // Tells parse_branch that an escape wrote only the text of one character and built no node, so a
  // leaf must be made for it.
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // Nodes refer to each other by index because the vector moves as it grows. A reference into it
  // must not be kept across node(); compile and width may hold one because they add no nodes.
  std::vector<Node> nodes_;
  std::uint32_t made_ = kNone;  // the node of the construct parsed last
  bool tree_;
  std::uint32_t node(Node n) {
    if (!tree_) return 0;
    nodes_.push_back(std::move(n));
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  // Adds to a node's items.
  void add(std::uint32_t to, std::uint32_t item) {
    if (tree_) nodes_[to].kids.push_back(item);
  }
  // Copies the text written since `from` as a PCRE2 fragment of its own, together with the
  // caseless flag, since the fragment is cut off from the options around it. Call it straight
  // after the item's text is written, before anything else is appended.
  std::uint32_t leaf(std::size_t from, bool mergeable) {
    if (!tree_) return 0;
    t_.program.leaves.push_back({out().substr(from), flags_.caseless});
    return node({Node::leaf,
                 static_cast<std::uint32_t>(t_.program.leaves.size() - 1),
                 0,
                 0,
                 static_cast<std::uint8_t>(mergeable ? 1 : 0),
                 {}});
  }
  std::uint32_t at_node(std::uint32_t code) { return node({Node::at, code, 0, 0, 0, {}}); }
  // Appends an item to a sequence; the item is made first, since making it may move the nodes.
  void append(std::uint32_t seq, std::uint32_t item) { add(seq, item); }

  std::u32string p_;
  std::size_t i_ = 0;
  Translation t_;
  // By group number, true once the group's ')' has been read. A backreference to an open group is
  // refused; a condition on an open group selects our own matcher.
  std::vector<bool> closed_;
  // Conditions given by number, to be checked at the end of run. Named ones are resolved on the
  // spot and are not kept here.
  std::vector<std::pair<std::uint64_t, std::size_t>> cond_refs_;
  // Every conditional and backreference so far: the group it tests and its position.
  std::vector<std::pair<std::uint64_t, std::size_t>> references_;
  bool empty_ = false;      // whether the item just parsed can match an empty text
  bool mergeable_ = false;  // whether the class just parsed is not negated
  int depth_ = 0;
  bool global_ascii_ = false;
  bool global_unicode_ = false;
  Flags flags_;

  // The tree as a program of our own matcher, laid out as Python's engine lays out its own.
  void emit(std::uint32_t v) { t_.program.code.push_back(v); }
  std::size_t here() const { return t_.program.code.size(); }
  // Stores the distance from the operand's own slot to the next free word: slot 5 patched when the
  // code is 12 words long gets 7. Call it only once everything to be skipped has been emitted.
  void patch(std::size_t at, std::size_t plus = 0) {
    t_.program.code[at] = static_cast<std::uint32_t>(here() - at + plus);
  }

  // Whether a repeated item is one character wide, so that Python's engine repeats it with its
  // single-character loop: a leaf, alone in groups that do not capture, or alternatives of single
  // characters and sets that it merges into one set.
  bool simple(std::uint32_t id) const {
    // So (?:(?:a)) and (?:a|[bc]) are simple, but (a), (?:ab) and (?:a|[^b]) are not. The answer
    // picks the repeat opcode in compile.
    const Node& n = nodes_[id];
    if (n.kind == Node::leaf) return true;
    if (n.kind != Node::group || n.a != 0) return false;
    const Node& alt = nodes_[n.kids[0]];
    if (alt.kids.size() == 1) {
      const Node& seq = nodes_[alt.kids[0]];
      return seq.kids.size() == 1 && simple(seq.kids[0]);
    }
    // A negated class or '.' has mode 0 and prevents the merge, as does a branch that is itself a
    // group, even if it holds a single character.
    for (std::uint32_t branch : alt.kids) {
      const Node& seq = nodes_[branch];
      if (seq.kids.size() != 1) return false;
      const Node& item = nodes_[seq.kids[0]];
      if (item.kind != Node::leaf || item.mode == 0) return false;
    }
    return true;
  }

  // The least and greatest number of characters a node can match (kOpenEnded: no bound).
  std::pair<std::uint64_t, std::uint64_t> width(std::uint32_t id) const {
    constexpr std::uint64_t open = own::kOpenEnded;
    // Adding to an open width keeps it open, because the sum is capped at kOpenEnded.
    auto sum = [](std::uint64_t a, std::uint64_t b) -> std::uint64_t {
      return std::min<std::uint64_t>(a + b, own::kOpenEnded);
    };
    const Node& n = nodes_[id];
    switch (n.kind) {
      case Node::leaf:
        return {1, 1};
      case Node::at:
      case Node::look:
        return {0, 0};
      // The text of the group is known only while matching, so a lookbehind that holds a
      // backreference never has a fixed width.
      case Node::ref:
        return {0, open};
      case Node::seq: {
        std::pair<std::uint64_t, std::uint64_t> w{0, 0};
        for (std::uint32_t k : n.kids) {
          const auto [lo, hi] = width(k);
          w = std::pair<std::uint64_t, std::uint64_t>(sum(w.first, lo), sum(w.second, hi));
        }
        return w;
      }
      case Node::alt:
      case Node::cond: {
        // Starts from the neutral values for min and max, so the first branch sets both.
        std::pair<std::uint64_t, std::uint64_t> w{open, 0};
        for (std::uint32_t k : n.kids) {
          const auto [lo, hi] = width(k);
          w = {std::min(w.first, lo), std::max(w.second, hi)};
        }
        // With no second branch, a failed condition matches nothing.
        if (n.kind == Node::cond && n.kids.size() < 2) w.first = 0;
        return w;
      }
      case Node::group:
      case Node::atomic:
        return width(n.kids[0]);
      case Node::repeat: {
        // For (?:ab|c){2,3} the item is 1 to 2 wide, giving 2 to 6. An item of greatest width 0
        // stays at 0 even under an open-ended repeat, so such a repeat can still stand in a
        // lookbehind.
        const auto [lo, hi] = width(n.kids[0]);
        const std::uint64_t most = n.max == own::kOpenEnded ? open : n.max;
        return {std::min(lo * n.min, open),
                hi == 0 ? 0 : (most == open || hi == open ? open : std::min(hi * most, open))};
      }
    }
    return {0, open};
  }

  // The usual form is opcode, skip, distance to step back, body, success. A look node keeps its
  // direction in min, where 1 means behind.
  void compile_look(const Node& n) {
    const auto [lo, hi] = width(n.kids[0]);
    // A lookahead steps back by 0 and may have any width; a lookbehind needs one known distance.
    if (n.min == 0 || lo == hi) {
      emit(n.mode ? own::kOpAssertNot : own::kOpAssert);
      const std::size_t skip = here();
      emit(0);
      emit(n.min ? static_cast<std::uint32_t>(lo) : 0);
      compile(n.kids[0]);
      emit(own::kOpSuccess);
      patch(skip);
      return;
    }
    // Alternatives of different widths, which PCRE2 takes: each looks back by its own width.
    const Node& alt = nodes_[n.kids[0]];
    if (alt.kind != Node::alt || alt.kids.size() < 2)
      fail("geriye bakış (lookbehind) sabit uzunlukta olmalı", 0);
    std::vector<std::size_t> tails;
    if (!n.mode) emit(own::kOpBranch);
    for (std::uint32_t branch : alt.kids) {
      const auto [blo, bhi] = width(branch);
      // Each branch still needs a fixed width of its own, so (?<=a+|b) is refused. Nodes carry no
      // pattern position, hence the 0 in the error.
      if (blo != bhi) fail("geriye bakış (lookbehind) sabit uzunlukta olmalı", 0);
      const std::size_t skip = here();
      if (!n.mode) emit(0);
      emit(n.mode ? own::kOpAssertNot : own::kOpAssert);
      const std::size_t look = here();
      emit(0);
      emit(static_cast<std::uint32_t>(blo));
      compile(branch);
      emit(own::kOpSuccess);
      patch(look);
      if (!n.mode) {
        // One assertion held, so the remaining alternatives are jumped over.
        emit(own::kOpJump);
        tails.push_back(here());
        emit(0);
        patch(skip);
      }
    }
    if (!n.mode) {
      // The skip of the last alternative lands here: no assertion held.
      emit(own::kOpFailure);
      for (std::size_t tail : tails) patch(tail);
    }
  }

  // Walks the tree depth first and appends code. Forward distances are emitted as 0 and patched
  // once their target is reached.
  void compile(std::uint32_t id) {
    const Node& n = nodes_[id];
    switch (n.kind) {
      case Node::seq:
        for (std::uint32_t k : n.kids) compile(k);
        return;
      case Node::alt: {
        // A lone alternative needs no branch, so a plain group adds no code around its body.
        if (n.kids.size() == 1) return compile(n.kids[0]);
        emit(own::kOpBranch);
        // For a|b the words are branch, skip, leaf, a, jump, tail, skip, leaf, b, jump, tail,
        // failure. Both skips are 5, each leading to the next skip slot or to the failure; the
        // tails are 7 and 2, and both lead past the failure.
        std::vector<std::size_t> tails;
        for (std::uint32_t k : n.kids) {
          const std::size_t skip = here();
          emit(0);
          compile(k);
          emit(own::kOpJump);
          tails.push_back(here());
          emit(0);
          patch(skip);
        }
        emit(own::kOpFailure);
        for (std::size_t tail : tails) patch(tail);
        return;
      }
      case Node::leaf:
        emit(own::kOpLeaf);
        emit(n.a);
        return;
      case Node::at:
        emit(own::kOpAt);
        emit(n.a);
        return;
      case Node::group:
        // Group n uses marks 2n-2 for its start and 2n-1 for its end: group 1 has 0 and 1, group 3
        // has 4 and 5. A group numbered 0 does not capture and emits only its body.
        if (n.a) {
          emit(own::kOpMark);
          emit((n.a - 1) * 2);
        }
        compile(n.kids[0]);
        if (n.a) {
          emit(own::kOpMark);
          emit((n.a - 1) * 2 + 1);
        }
        return;
      case Node::atomic: {
        emit(own::kOpAtomic);
        const std::size_t skip = here();
        emit(0);
        compile(n.kids[0]);
        emit(own::kOpSuccess);
        patch(skip);
        return;
      }
      // a{2,5} becomes opcode, skip, 2, 5, leaf, a, success with skip 6, which leads past the
      // success. For wider items greedy and lazy share one opening opcode, and the closing one
      // tells them apart.
      case Node::repeat: {
        const bool one = simple(n.kids[0]);
        static constexpr std::uint32_t kOne[] = {own::kOpRepeatOne, own::kOpMinRepeatOne,
                                                 own::kOpPossessiveRepeatOne};
        static constexpr std::uint32_t kMany[] = {own::kOpRepeat, own::kOpRepeat,
                                                  own::kOpPossessiveRepeat};
        static constexpr std::uint32_t kUntil[] = {own::kOpMaxUntil, own::kOpMinUntil,
                                                   own::kOpSuccess};
        emit(one ? kOne[n.mode] : kMany[n.mode]);
        const std::size_t skip = here();
        emit(0);
        emit(n.min);
        emit(n.max);
        compile(n.kids[0]);
        if (one) {
          emit(own::kOpSuccess);
          patch(skip);
        } else {
          // Patched before the closing opcode is emitted, so that skip leads to that opcode and
          // not past it. The operand after until therefore holds the same distance, read
          // backwards.
          patch(skip);
          // Unlike Python's, our until names its repeat (how far back its operands are), so that
          // the matcher can tell what a pass begins with from anywhere inside it.
          const std::size_t until = here();
          emit(kUntil[n.mode]);
          // The possessive form ends in a plain success, which takes no operand.
          if (n.mode != 2) emit(static_cast<std::uint32_t>(until - skip));
        }
        return;
      }
      case Node::ref:
        emit(n.mode ? own::kOpGroupRefIgnore : own::kOpGroupRef);
        // The program counts groups from 0, the pattern from 1.
        emit(n.a - 1);
        return;
      case Node::cond: {
        emit(own::kOpGroupRefExists);
        emit(n.a - 1);
        const std::size_t yes = here();
        emit(0);
        compile(n.kids[0]);
        // An empty second branch, as in (?(1)a|), is compiled as if it were absent, without a
        // jump.
        if (n.kids.size() > 1 && !nodes_[n.kids[1]].kids.empty()) {
          emit(own::kOpJump);
          const std::size_t no = here();
          emit(0);
          // The extra 1 makes the distance count from the group operand, one word before the slot.
          // In (?(1)a|b) the slot is word 2 and the second branch starts at word 7, so 6 is
          // stored, which is 7 counted from word 1.
          patch(yes, 1);
          compile(n.kids[1]);
          patch(no);
        } else {
          patch(yes, 1);
        }
        return;
      }
      case Node::look:
        compile_look(n);
        return;
    }
  }

  bool at_end() const { return i_ >= p_.size(); }
  // Consumes the character only on a match, so callers can try one form after another without
  // stepping back.
  bool match(char32_t c) {
    if (!at_end() && p_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Positions count code points of the pattern, not bytes.
  [[noreturn]] void fail(const std::string& message, std::size_t pos) {
    throw DialectError{message, pos};
  }
  // Call it before the item's text is written, so that the offset is where the text begins. The
  // offsets never decrease, which parse_repeat relies on when it shifts them.
  void mark(std::size_t pos) { t_.positions.emplace_back(t_.pcre.size(), pos); }
  std::string& out() { return t_.pcre; }

  void emit_literal(char32_t c) {
    // The escapes are surrogates too, so they must be tested first or they would be written as
    // never matching.
    if (is_escape(c)) {
      c = kPcreEscapeBase + (c - 0xDC00);
    } else if (is_surrogate(c)) {
      out() += "(?!)";  // no text of ours holds this character
      return;
    }
    if (c < 0x80 && (ascii_letter(c) || digit(c))) {
      out() += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      // Every other printable ASCII character gets a backslash, needed or not, so '+' is written
      // \+ and a space is backslash-space. None of them can act as PCRE2 syntax.
      out() += '\\';
      out() += static_cast<char>(c);
    } else {
      out() += hex(c);
    }
  }

  void emit_category(char32_t cat) {
    const bool a = flags_.ascii;
    switch (cat) {
      case 'd':
        out() += a ? class_of(kAsciiDigit, false) : "\\d";
        break;
      case 'D':
        out() += a ? class_of(kAsciiDigit, true) : "\\D";
        break;
      case 'w':
        // Caseless matching in PCRE2 would let k match U+212A and s match U+017F, so case folding
        // is switched off around the ASCII word class.
        out() += a ? std::string("(?-i:") + kAsciiWordClass + ")" : "\\w";
        break;
      case 'W':
        // The same folding would wrongly shut U+212A and U+017F out of the negated class.
        out() += a ? "(?-i:[^0-9A-Z_a-z])" : "\\W";
        break;
      case 's':
        out() += class_of(a ? kAsciiSpace : kSpace, false);
        break;
      case 'S':
        out() += class_of(a ? kAsciiSpace : kSpace, true);
        break;
    }
  }

  // Whether the alternation can match an empty text.
  bool parse_alternation(bool top) {
    bool first = true;
    bool empty = false;
    // Made before its branches; only the index is kept, as parsing them may move the nodes.
    const std::uint32_t alt = node({Node::alt, 0, 0, 0, 0, {}});
    for (;;) {
      // The call stands on the left of || so that the branch is parsed even when an earlier one
      // could already match an empty text. Only the first branch of the whole pattern may start
      // with global flags.
      empty = parse_branch(top && first) || empty;
      add(alt, made_);
      // Set after each branch, because parsing one leaves made_ at that branch's sequence.
      made_ = alt;
      if (!at_end() && p_[i_] == '|') {
        mark(i_);
        ++i_;
        out() += '|';
        first = false;
        continue;
      }
      return empty;
    }
  }

  // Each call is paired with the decrement in close_group.
  void enter(std::size_t pos) {
    if (++depth_ > kMaxNesting) fail("çok fazla iç içe grup", pos);
  }
  // An error here points at the opening parenthesis, as that is the one left without a partner.
  void close_group(std::size_t start) {
    if (!match(')')) fail("kapanmamış grup: ')' eksik", start);
    mark(i_ - 1);
    out() += ')';
    --depth_;
  }

  // Whether the branch can match an empty text: all of its items can.
  bool parse_branch(bool first_top) {
    // A repeat is read after the item it applies to, so the loop remembers that item's kind, its
    // groups, its place in the output and whether it can be empty.
    Item last = Item::none;
    Span last_span{};
    std::size_t last_out = 0;  // where the last item begins in the output
    // Together with last_empty this answers for the whole branch: a?b* can match an empty text,
    // a?b cannot. Both start true, since an empty branch matches one.
    bool before_last = true;   // the items before the last one can all match an empty text
    bool last_empty = true;
    const std::uint32_t seq = node({Node::seq, 0, 0, 0, 0, {}});
    for (;;) {
      // Done on every round so that each way out of the loop leaves the branch's sequence for the
      // caller.
      made_ = seq;
      if (at_end()) break;
      const std::size_t start = i_;
      const char32_t c = p_[i_];
      // The delimiter is left unread: the caller decides whether it starts another branch or
      // closes a group.
      if (c == '|' || c == ')') return before_last && last_empty;
      ++i_;
      // Skipped text leaves the state of the last item alone, so in verbose mode "a +" still
      // repeats a.
      if (flags_.verbose) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
        if (c == '#') {
          // The newline that ends the comment is consumed with it.
          while (!at_end() && p_[i_++] != '\n') {
          }
          continue;
        }
      }
      const Span span{t_.groups + 1u, references_.size()};
      const std::size_t item_out = out().size();
      const bool repeat = c == '*' || c == '+' || c == '?' || c == '{';
      // A '(' is left out because it may open a comment or global flags, which are not items; in
      // a(?#x)* the repeat must still reach a.
      if (!repeat && c != '(') {
        last_span = span;
        last_out = item_out;
      }
      // Each item says whether it can match an empty text in empty_; a repeat changes the
      // answer for the item it repeats.
      const bool before = before_last;
      if (!repeat) {
        before_last = before_last && last_empty;
        empty_ = false;
      }
      switch (c) {
        case '[':
          mark(start);
          mergeable_ = true;
          parse_class(start);
          append(seq, leaf(item_out, mergeable_));
          last = Item::plain;
          break;
        case '.':
          mark(start);
          out() += '.';
          append(seq, at_node(flags_.dotall ? kAnyAll : kAny));
          // The dot has no fragment text: its leaf carries kAny or kAnyAll where others carry an
          // index. nodes_.back() is the node just made.
          nodes_.back().kind = Node::leaf;
          last = Item::plain;
          break;
        case '^':
        case '$':
          mark(start);
          out() += static_cast<char>(c);
          append(seq, at_node(c == '^' ? (flags_.multiline ? kAtBeginLine : kAtBegin)
                                       : (flags_.multiline ? kAtEndLine : kAtEnd)));
          empty_ = true;
          last = Item::anchor;
          break;
        case '(': {
          // Flags do not change last, so several global flag groups may stand in a row at the
          // start.
          const std::optional<Item> item = parse_group(start, first_top && last == Item::none);
          if (item) {
            append(seq, made_);
            last = *item;
            last_span = span;
            last_out = item_out;
          } else {
            before_last = before;  // a comment or global flags: no item
            empty_ = last_empty;
          }
          break;
        }
        case '*':
        case '+':
        case '?':
        case '{':
          // Hands parse_repeat the node to wrap. Without a tree there are no kids, and the value
          // is dropped by node().
          made_ = nodes_[seq].kids.empty() ? kNone : nodes_[seq].kids.back();
          if (const std::optional<std::uint64_t> min =
                  parse_repeat(c, start, last, last_span, last_empty, last_out)) {
            empty_ = last_empty || *min == 0;
            last = Item::repeat;
            // The repeat takes the place of the item it wraps.
            if (tree_) nodes_[seq].kids.back() = made_;
          } else {
            // The '{' is a new item after all, so the bookkeeping skipped above for repeats is
            // made up for here. In "a{b" it is an ordinary character after a.
            mark(start);
            emit_literal('{');
            append(seq, leaf(item_out, true));
            before_last = before_last && last_empty;
            empty_ = false;
            last = Item::plain;
            last_span = span;
            last_out = item_out;
          }
          break;
        case '\\':
          // Cleared so that a node left from before is not taken for one made by the escape.
          made_ = kNone;
          last = parse_escape(start);
          append(seq, made_ != kNone ? made_ : leaf(item_out, true));
          break;
        default:
          mark(start);
          emit_literal(c);
          append(seq, leaf(item_out, true));
          last = Item::plain;
      }
      last_empty = empty_;
    }
    return before_last && last_empty;
  }

  // The least number of passes, or nothing when a '{' is a literal after all. `item` is what the
  // repeated item holds, `empty` whether it can match an empty text.
  std::optional<std::uint64_t> parse_repeat(char32_t c, std::size_t start, Item last, Span item,
                                            bool empty, std::size_t item_out) {
    std::string q;
    std::uint64_t least = c == '+' ? 1 : 0;
    bool bounded = false;  // at most a given number of passes, more than one and not exact
    bool unbounded = c == '*' || c == '+';
    bool zero = false;  // X{0}
    std::uint32_t most = c == '?' ? 1 : kOpenEnded;
    if (c == '{') {
      // Where reading resumes if the braces turn out not to hold a valid repeat.
      const std::size_t here = i_;
      if (!at_end() && p_[i_] == '}') return std::nullopt;
      std::size_t lo_begin = i_;
      while (!at_end() && digit(p_[i_])) ++i_;
      const std::u32string_view lo(p_.data() + lo_begin, i_ - lo_begin);
      // With no comma the upper bound is the same digits as the lower, so {3} is exactly three
      // passes.
      std::u32string_view hi = lo;
      const bool comma = match(',');
      if (comma) {
        const std::size_t hi_begin = i_;
        while (!at_end() && digit(p_[i_])) ++i_;
        hi = std::u32string_view(p_.data() + hi_begin, i_ - hi_begin);
      }
      if (!match('}')) {
        i_ = here;
        return std::nullopt;
      }
      // A missing lower bound is 0. Overlong numbers come back saturated from decimal and so fail
      // the limit below.
      const std::uint64_t min = lo.empty() ? 0 : decimal(lo);
      const std::uint64_t max = hi.empty() ? 0 : decimal(hi);
      if (min > kMaxRepeat || max > kMaxRepeat)
        fail("tekrar sayısı çok büyük (en fazla " + std::to_string(kMaxRepeat) + ")", start);
      if (!hi.empty() && max < min) fail("en küçük tekrar sayısı en büyüğünden büyük", start);
      least = min;
      most = comma && hi.empty() ? kOpenEnded : static_cast<std::uint32_t>(hi.empty() ? min : max);
      zero = !hi.empty() && max == 0;
      // True for {2,5}; false for {3}, which is exact, and for {0,1}, which allows a single pass.
      bounded = !hi.empty() && max > 1 && max != min;
      unbounded = comma && hi.empty();
      // The lower bound is written even when the pattern leaves it out, so {,3} goes to PCRE2 as
      // {0,3}.
      q = "{" + std::to_string(min);
      if (comma) q += "," + (hi.empty() ? std::string() : std::to_string(max));
      q += "}";
    } else {
      q = static_cast<char>(c);
    }
    if (last == Item::none || last == Item::anchor) fail("tekrarlanacak bir şey yok", start);
    // A '?' or '+' right after a repeat never gets here, as it is taken below as part of that
    // repeat.
    if (last == Item::repeat) fail("art arda iki tekrar", start);
    const std::uint32_t repeated = made_;
    if (empty && differs_on_empty_passes(item, bounded, unbounded && least > 0)) t_.own = true;
    std::uint8_t mode = 0;
    if (zero) {
      // X{0} matches an empty text and keeps X's groups unset; PCRE2 10.42 still lets X decide
      // where a match may start ((?:|^b){0} is taken for anchored). Written so that X is never
      // tried: (?:(?!)X)?
      if (match('?'))
        mode = 1;
      else if (match('+'))
        mode = 2;
      // Turns a{0} into (?:(?!)a)?. The leaf texts were copied when the items were parsed, so
      // inserting here does not disturb them.
      out().insert(item_out, "(?:(?!)");
      t_.shortcuts = false;
      // Marks at or after the item move by 7, the length of the inserted text. Walking from the
      // back can stop at the first smaller offset because the offsets are in order.
      for (auto it = t_.positions.rbegin(); it != t_.positions.rend() && it->first >= item_out;
           ++it)
        it->first += 7;
      q = ")?";
    } else if (match('?')) {
      q += '?';
      mode = 1;
      t_.shortcuts = false;
    } else if (match('+')) {
      mode = 2;
      // A possessive repeat is an atomic group around the greedy one, and is written so: PCRE2
      // 10.42 lets a group of ()*+ stay set after its alternative failed (()*+x|a\1 matches "a").
      out().insert(item_out, "(?>");
      t_.shortcuts = false;
      // The same shift, by the 3 characters of the atomic group's opening: b++ is written (?>b+).
      for (auto it = t_.positions.rbegin(); it != t_.positions.rend() && it->first >= item_out;
           ++it)
        it->first += 3;
      q += ')';
    }
    // Recorded after any shift, since its offset already counts the inserted text.
    mark(start);
    out() += q;
    made_ = node({Node::repeat, 0, static_cast<std::uint32_t>(least), most, mode, {repeated}});
    return least;
  }

  // Needs exactly `count` digits, so \x4 is an error. Eight digits still fit 32 bits; only that
  // form can exceed U+10FFFF. Surrogates are let through here and handled where the value is
  // written.
  char32_t read_hex(std::size_t count, std::size_t start, char32_t letter) {
    char32_t v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (at_end() || hex_value(p_[i_]) < 0) {
        std::string esc = "\\";
        esc += static_cast<char>(letter);
        fail("eksik kaçış dizisi " + esc + " (tam " + std::to_string(count) +
                 " onaltılık rakam gerekir)",
             start);
      }
      v = v * 16 + static_cast<char32_t>(hex_value(p_[i_++]));
    }
    if (v > 0x10FFFF) fail("geçersiz kaçış dizisi: U+10FFFF üstünde bir kod", start);
    return v;
  }

  char32_t read_name_escape(std::size_t start) {
    if (!match('{')) fail("\\N sonrası '{' eksik", start);
    const std::size_t begin = i_;
    while (!at_end() && p_[i_] != '}') ++i_;
    if (at_end()) fail("kapanmamış karakter adı: '}' eksik", start);
    const std::u32string_view name(p_.data() + begin, i_ - begin);
    ++i_;
    if (name.empty()) fail("karakter adı eksik", start);
    std::string ascii;
    bool ok = name.size() < 256;
    for (char32_t c : name) {
      // A zero would end the C string early and look up a shorter name than the one written.
      if (c >= 0x80 || c == 0) ok = false;
      ascii += static_cast<char>(c);
    }
    if (ok) {
      UErrorCode err = U_ZERO_ERROR;
      UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, ascii.c_str(), &err);
      if (U_FAILURE(err)) {
        // ICU functions return at once when handed a failed status, so it is cleared before the
        // alias lookup.
        err = U_ZERO_ERROR;
        c = u_charFromName(U_CHAR_NAME_ALIAS, ascii.c_str(), &err);
      }
      if (U_SUCCESS(err) && c >= 0) return static_cast<char32_t>(c);
    }
    fail("tanımsız karakter adı '" + work_text(name) + "'", start);
  }

  // \0, \0o, \0oo, and \ooo: the octal escapes shared by both contexts.
  char32_t read_octal(char32_t first, std::size_t start, std::size_t max_more) {
    // Stops at the first character that is not octal: \012 gives 10, while \08 gives 0 and leaves
    // the 8 to be read as the next item.
    char32_t v = first - '0';
    for (std::size_t k = 0; k < max_more && !at_end() && octal(p_[i_]); ++k)
      v = v * 8 + (p_[i_++] - '0');
    if (v > 0377) fail("sekizlik kaçış değeri 0o377 üstünde", start);
    return v;
  }

  // Anchors and backreferences build their own node; the other forms write the text of one
  // character and leave made_ unset, so that parse_branch makes the leaf.
  Item parse_escape(std::size_t start) {
    if (at_end()) fail("ifadenin sonunda tek ters eğik çizgi", start);
    const char32_t c = p_[i_++];
    mark(start);
    switch (c) {
      case 'A':
        out() += "\\A";
        made_ = at_node(kAtBeginString);
        empty_ = true;
        return Item::anchor;
      case 'Z':
        // The dialect's \Z holds only at the very end, whereas PCRE2's \Z also holds before a
        // final newline; \z is the match.
        out() += "\\z";
        made_ = at_node(kAtEndString);
        empty_ = true;
        return Item::anchor;
      case 'b':
      case 'B': {
        // The dialect's \B never matches in an empty text, where PCRE2's does: the text being
        // empty is asked first (\A\z holds only there, wherever the search starts).
        if (c == 'B') out() += "(?!\\A\\z)";
        // The Unicode code of each test must directly follow its ASCII code, as adding 1 selects
        // it.
        made_ = at_node((c == 'b' ? kAtBoundary : kAtNonBoundary) + (flags_.ascii ? 0 : 1));
        if (!flags_.ascii) {
          out() += c == 'b' ? "\\b" : "\\B";
        } else {
          // Spelled out with lookarounds: \b holds when exactly one side is an ASCII word
          // character, \B when both sides or neither are.
          const std::string w = kAsciiWordClass;
          out() += c == 'b' ? "(?-i:(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + ")))"
                            : "(?-i:(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + ")))";
        }
        empty_ = true;
        return Item::anchor;
      }
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
        emit_category(c);
        return Item::plain;
      case 'a':
        emit_literal(0x07);
        return Item::plain;
      case 'f':
        emit_literal(0x0C);
        return Item::plain;
      case 'n':
        emit_literal(0x0A);
        return Item::plain;
      case 'r':
        emit_literal(0x0D);
        return Item::plain;
      case 't':
        emit_literal(0x09);
        return Item::plain;
      case 'v':
        emit_literal(0x0B);
        return Item::plain;
      case 'x':
        emit_literal(read_hex(2, start, 'x'));
        return Item::plain;
      case 'u':
        emit_literal(read_hex(4, start, 'u'));
        return Item::plain;
      case 'U':
        emit_literal(read_hex(8, start, 'U'));
        return Item::plain;
      case 'N':
        emit_literal(read_name_escape(start));
        return Item::plain;
      case '0':
        emit_literal(read_octal('0', start, 2));
        return Item::plain;
      default:
        break;
    }
    // \12 is group 12, \123 is the octal value (1*8+2)*8+3 = 83, and \128 is group 12 followed by
    // the character 8. A leading 0 was dealt with above.
    if (digit(c)) {
      // Two digits make a group number, unless three octal digits make an octal escape.
      std::uint64_t group = c - '0';
      if (!at_end() && digit(p_[i_])) {
        const char32_t d = p_[i_];
        if (octal(c) && octal(d) && i_ + 1 < p_.size() && octal(p_[i_ + 1])) {
          ++i_;
          const char32_t v = ((c - '0') * 8 + (d - '0')) * 8 + (p_[i_++] - '0');
          if (v > 0377) fail("sekizlik kaçış değeri 0o377 üstünde", start);
          emit_literal(v);
          return Item::plain;
        }
        group = group * 10 + (d - '0');
        ++i_;
      }
      if (group > t_.groups) fail("tanımsız grup numarası " + std::to_string(group), start);
      if (!closed_[group]) fail("henüz kapanmamış bir gruba başvurulamaz", start);
      // The braces keep a following digit out of the number: \128 becomes \g{12} and then 8.
      out() += "\\g{" + std::to_string(group) + "}";
      references_.emplace_back(group, start);
      made_ = node({Node::ref,
                    static_cast<std::uint32_t>(group),
                    0,
                    0,
                    static_cast<std::uint8_t>(flags_.caseless ? 1 : 0),
                    {}});
      empty_ = true;  // the group may have matched an empty text
      t_.shortcuts = false;
      return Item::plain;
    }
    // Unknown letter escapes are errors; a backslash before punctuation just stands for that
    // character.
    if (ascii_letter(c)) {
      std::string esc = "\\";
      esc += static_cast<char>(c);
      fail("geçersiz kaçış dizisi " + esc, start);
    }
    emit_literal(c);
    return Item::plain;
  }

  // The result points into p_, which does not change during the parse. The end character is
  // consumed but not returned.
  std::u32string_view read_until(char32_t end, std::size_t start, const char* what) {
    const std::size_t begin = i_;
    while (!at_end() && p_[i_] != end) ++i_;
    if (at_end()) {
      std::string e(1, static_cast<char>(end));
      fail(std::string("kapanmamış ") + what + ": '" + e + "' eksik", start);
    }
    const std::u32string_view s(p_.data() + begin, i_ - begin);
    ++i_;
    if (s.empty()) fail(std::string(what) + " eksik", start);
    return s;
  }

  // A name is known from its group's opening onwards, so a name that is defined only later fails
  // here, unlike a number in a condition.
  std::uint32_t lookup_name(std::u32string_view name, std::size_t start) {
    const auto it = t_.names.find(work_text(name));
    if (it == t_.names.end()) fail("bilinmeyen grup adı '" + work_text(name) + "'", start);
    return it->second;
  }

  // Numbers are given at the opening parenthesis, so in ((a)b) the outer group is 1. The push
  // keeps closed_ in step with the count.
  std::uint32_t open_capture(std::size_t start) {
    if (t_.groups >= kMaxRepeat) fail("çok fazla grup", start);
    closed_.push_back(false);
    return ++t_.groups;
  }

  // Returns nothing for a comment or global flags, which are not items; otherwise made_ holds the
  // group's node.
  std::optional<Item> parse_group(std::size_t start, bool global_allowed) {
    mark(start);
    if (!match('?')) {
      enter(start);
      const std::uint32_t n = open_capture(start);
      out() += '(';
      const bool empty = parse_alternation(false);
      made_ = node({Node::group, n, 0, 0, 0, {made_}});
      close_group(start);
      // Set only after the ')' so that a backreference inside the group itself is refused.
      closed_[n] = true;
      empty_ = empty;
      if (empty) t_.shortcuts = false;
      return Item::plain;
    }
    if (at_end()) fail("ifade beklenmedik yerde bitti", i_);
    const char32_t c = p_[i_++];
    switch (c) {
      case ':':
      case '>':
      case '=':
      case '!':
        enter(start);
        out() += std::string("(?") + static_cast<char>(c);
        {
          const bool empty = parse_alternation(false);
          if (c == ':')
            made_ = node({Node::group, 0, 0, 0, 0, {made_}});
          else if (c == '>')
            made_ = node({Node::atomic, 0, 0, 0, 0, {made_}});
          else
            made_ =
                node({Node::look, 0, 0, 0, static_cast<std::uint8_t>(c == '!' ? 1 : 0), {made_}});
          close_group(start);
          empty_ = c == '=' || c == '!' || empty;  // a lookahead never takes any text
          if (c != ':' || empty) t_.shortcuts = false;
        }
        return Item::plain;
      case '<':
        if (match('=') || match('!')) {
          enter(start);
          out() += std::string("(?<") + static_cast<char>(p_[i_ - 1]);
          const bool negative = p_[i_ - 1] == '!';
          parse_alternation(false);
          made_ = node({Node::look, 0, 1, 0, static_cast<std::uint8_t>(negative ? 1 : 0), {made_}});
          close_group(start);
          empty_ = true;
          t_.shortcuts = false;
          return Item::plain;
        }
        fail("bilinmeyen grup biçimi (?<...: adlı grup (?P<ad>...) diye yazılır", start);
      case 'P': {
        if (match('<')) {
          const std::u32string_view name = read_until('>', start, "grup adı");
          if (!is_identifier(name))
            fail("grup adında geçersiz karakter: '" + work_text(name) + "'", start);
          const std::string key = work_text(name);
          if (t_.names.count(key)) fail("grup adı iki kez tanımlanmış: '" + key + "'", start);
          enter(start);
          const std::uint32_t n = open_capture(start);
          // Registered before the body is parsed, so a conditional inside the group can test it by
          // name.
          t_.names.emplace(key, n);
          // The name is not passed on: PCRE2 numbers the groups in the same order, and references
          // are written by number.
          out() += '(';
          const bool empty = parse_alternation(false);
          made_ = node({Node::group, n, 0, 0, 0, {made_}});
          close_group(start);
          closed_[n] = true;
          empty_ = empty;
          if (empty) t_.shortcuts = false;
          return Item::plain;
        }
        if (match('=')) {
          const std::u32string_view name = read_until(')', start, "grup adı");
          if (!is_identifier(name))
            fail("grup adında geçersiz karakter: '" + work_text(name) + "'", start);
          const std::uint32_t n = lookup_name(name, start);
          if (!closed_[n]) fail("henüz kapanmamış bir gruba başvurulamaz", start);
          out() += "\\g{" + std::to_string(n) + "}";
          references_.emplace_back(n, start);
          made_ =
              node({Node::ref, n, 0, 0, static_cast<std::uint8_t>(flags_.caseless ? 1 : 0), {}});
          empty_ = true;
          t_.shortcuts = false;
          return Item::plain;
        }
        fail("bilinmeyen grup biçimi (?P", start);
      }
      case '#':
        while (!at_end() && p_[i_] != ')') ++i_;
        if (at_end()) fail("kapanmamış yorum: ')' eksik", start);
        ++i_;
        // Drops the mark made on entry, as a comment writes no output. A comment ends at the first
        // ')', with no way to escape one.
        t_.positions.pop_back();
        return std::nullopt;
      case '(':
        return parse_conditional(start);
      default:
        break;
    }
    if (c == '-' || flag_bit(c) != 0) return parse_flags(c, start, global_allowed);
    fail("bilinmeyen grup biçimi (?" + work_text(std::u32string(1, c)), start);
  }

  // Where the dialect and PCRE2 part ways: a repeated item that can match an empty text. The
  // dialect ends a repetition after an optional pass that matched nothing, and only then; PCRE2
  // ends an open-ended one after any empty pass (the last required one included), and expands a
  // bounded one {m,n} into copies that go on after an empty pass. The two then try the passes in a
  // different order and can find different matches or groups: for a bounded repeat in general,
  // for an open-ended one with required passes when the item tests its own groups (a conditional
  // or a backreference, as in (?P<g>(?(g)a|b)?+)+, sees a group set by an empty pass). Such
  // patterns are run by our own matcher.
  bool differs_on_empty_passes(const Span& item, bool bounded, bool open_with_required) const {
    if (bounded) return true;
    if (!open_with_required) return false;
    // Runs right after the item was parsed, so groups from first_group up to the current count are
    // the ones inside it. In (a)(?:\1?)+ the reference is to group 1 while the item starts at 2,
    // so PCRE2 keeps the pattern.
    for (std::size_t k = item.first_reference; k < references_.size(); ++k) {
      const std::uint64_t group = references_[k].first;
      if (group >= item.first_group && group <= t_.groups) return true;
    }
    return false;
  }

  Item parse_conditional(std::size_t start) {
    const std::u32string_view cond = read_until(')', start, "grup adı");
    std::uint64_t group = 0;
    if (is_identifier(cond)) {
      group = lookup_name(cond, start);
    } else {
      for (char32_t d : cond)
        if (!digit(d)) fail("grup adında geçersiz karakter: '" + work_text(cond) + "'", start);
      group = decimal(cond);
      if (group == 0) fail("geçersiz grup numarası 0", start);
      cond_refs_.emplace_back(group, start);
    }
    if (group > kMaxRepeat) fail("tanımsız grup numarası " + work_text(cond), start);
    // Inside the group it tests, the dialect's answer depends on what earlier, failed attempts
    // left behind (Python keeps their marks), which PCRE2 cannot follow: our own matcher runs it.
    if (group <= t_.groups && !closed_[group]) t_.own = true;
    references_.emplace_back(group, start);
    enter(start);
    out() += "(?(" + std::to_string(group) + ")";
    const std::uint32_t test =
        node({Node::cond,
              static_cast<std::uint32_t>(std::min<std::uint64_t>(group, kMaxRepeat)),
              0,
              0,
              0,
              {}});
    // Branches are parsed one by one, not as an alternation, because here '|' separates the two
    // outcomes.
    bool empty = parse_branch(false);
    add(test, made_);
    if (match('|')) {
      out() += '|';
      empty = parse_branch(false) || empty;
      add(test, made_);
      if (!at_end() && p_[i_] == '|') fail("koşullu grupta ikiden fazla seçenek", i_);
    } else {
      empty = true;  // no second branch: nothing
    }
    close_group(start);
    empty_ = empty;
    t_.shortcuts = false;
    // The branches overwrote made_ with their own sequences.
    made_ = test;
    return Item::plain;
  }

  // One bit for each letter, so sets of flags can be joined and compared; 0 means not a flag.
  static unsigned flag_bit(char32_t c) {
    switch (c) {
      case 'a':
        return 1;
      case 'i':
        return 2;
      case 'L':
        return 4;
      case 'm':
        return 8;
      case 's':
        return 16;
      case 'u':
        return 32;
      case 'x':
        return 64;
      default:
        return 0;
    }
  }

  std::optional<Item> parse_flags(char32_t c, std::size_t start, bool global_allowed) {
    unsigned add = 0;
    unsigned del = 0;
    // i_ is already past the character, hence i_ - 1. An ASCII letter is reported as an unknown
    // flag, anything else as missing punctuation.
    auto bad = [&](char32_t ch, const char* otherwise) {
      if (ch < 0x80 && ascii_letter(ch)) fail("bilinmeyen bayrak", i_ - 1);
      fail(otherwise, i_ - 1);
    };
    if (c != '-') {
      for (;;) {
        if (c == 'L') fail("L bayrağı metin kalıplarında kullanılamaz", i_ - 1);
        add |= flag_bit(c);
        if ((add & 1) && (add & 32)) fail("a ve u bayrakları birlikte kullanılamaz", i_ - 1);
        if (at_end()) fail("'-', ':' ya da ')' eksik", i_);
        c = p_[i_++];
        if (c == ')' || c == '-' || c == ':') break;
        if (flag_bit(c) == 0) bad(c, "'-', ':' ya da ')' eksik");
      }
    }
    if (c == ')') {
      if (!global_allowed)
        fail("genel bayraklar ifadenin en başında olmalı (ya da (?i:...) biçiminde kapsamlı)",
             start);
      // Only these flags have a PCRE2 option set for them; a, u and x are carried out by the
      // translator as it writes the text.
      if (add & 2) t_.options |= PCRE2_CASELESS;
      if (add & 8) t_.options |= PCRE2_MULTILINE;
      if (add & 16) t_.options |= PCRE2_DOTALL;
      // Kept here as well, because the leaves, position tests and backreferences of our own
      // matcher take their mode from flags_.
      flags_.caseless = flags_.caseless || (add & 2) != 0;
      flags_.multiline = flags_.multiline || (add & 8) != 0;
      flags_.dotall = flags_.dotall || (add & 16) != 0;
      if (add & 64) flags_.verbose = true;
      if (add & 1) flags_.ascii = global_ascii_ = true;
      if (add & 32) global_unicode_ = true;
      if (global_ascii_ && global_unicode_) fail("a ve u bayrakları birlikte kullanılamaz", i_ - 1);
      // Global flags write nothing to the output, so the mark made on entry goes too.
      t_.positions.pop_back();
      return std::nullopt;
    }
    if (c == '-') {
      if (at_end()) fail("bayrak eksik", i_);
      c = p_[i_++];
      if (flag_bit(c) == 0) bad(c, "bayrak eksik");
      for (;;) {
        if (c == 'a' || c == 'u' || c == 'L') fail("a, u ve L bayrakları kapatılamaz", i_ - 1);
        del |= flag_bit(c);
        if (at_end()) fail("':' eksik", i_);
        c = p_[i_++];
        if (c == ':') break;
        if (flag_bit(c) == 0) bad(c, "':' eksik");
      }
    }
    if (add & del) fail("bir bayrak hem açılıp hem kapatılamaz", i_ - 1);
    std::string on;
    std::string off;
    // Only i, m and s go into the text: (?ix-s:a b) is written as (?i-s:ab).
    for (auto [bit, letter] : {std::pair{2u, 'i'}, std::pair{8u, 'm'}, std::pair{16u, 's'}}) {
      if (add & bit) on += letter;
      if (del & bit) off += letter;
    }
    enter(start);
    out() += "(?" + on + (off.empty() ? "" : "-" + off) + ":";
    const Flags saved = flags_;
    if (add & 64) flags_.verbose = true;
    if (del & 64) flags_.verbose = false;
    if (add & 1) flags_.ascii = true;
    // A scoped u undoes an outer a until the group ends.
    if (add & 32) flags_.ascii = false;
    for (auto [bit, flag] : {std::pair{2u, &Flags::caseless}, std::pair{8u, &Flags::multiline},
                             std::pair{16u, &Flags::dotall}}) {
      if (add & bit) flags_.*flag = true;
      if (del & bit) flags_.*flag = false;
    }
    const bool empty = parse_alternation(false);
    made_ = node({Node::group, 0, 0, 0, 0, {made_}});
    // Restored as soon as the body is read, so what follows the group sees the outer flags again.
    flags_ = saved;
    close_group(start);
    empty_ = empty;
    if (empty) t_.shortcuts = false;
    return Item::plain;
  }

  // Differs from parse_escape: \b is a backspace, and digits never name a group, so \1 is U+0001
  // and \8 is an error.
  ClassItem class_escape(std::size_t start) {
    if (at_end()) fail("ifadenin sonunda tek ters eğik çizgi", start);
    const char32_t c = p_[i_++];
    switch (c) {
      case 'a':
        return {ClassItem::literal, 0x07};
      case 'b':
        return {ClassItem::literal, 0x08};
      case 'f':
        return {ClassItem::literal, 0x0C};
      case 'n':
        return {ClassItem::literal, 0x0A};
      case 'r':
        return {ClassItem::literal, 0x0D};
      case 't':
        return {ClassItem::literal, 0x09};
      case 'v':
        return {ClassItem::literal, 0x0B};
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
        return {ClassItem::category, c};
      case 'x':
        return {ClassItem::literal, read_hex(2, start, 'x')};
      case 'u':
        return {ClassItem::literal, read_hex(4, start, 'u')};
      case 'U':
        return {ClassItem::literal, read_hex(8, start, 'U')};
      case 'N':
        return {ClassItem::literal, read_name_escape(start)};
      default:
        break;
    }
    if (octal(c)) return {ClassItem::literal, read_octal(c, start, 2)};
    if (digit(c) || ascii_letter(c)) {
      std::string esc = "\\";
      esc += static_cast<char>(c);
      fail("geçersiz kaçış dizisi " + esc, start);
    }
    return {ClassItem::literal, c};
  }

  // Members are first collected and checked, then written with the ranges and single characters
  // ahead of the categories. The order does not change what a class matches.
  void parse_class(std::size_t start) {
    const bool negate = match('^');
    mergeable_ = !negate;
    std::vector<ClassItem> items;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool any = false;
    for (;;) {
      if (at_end()) fail("kapanmamış karakter sınıfı: ']' eksik", start);
      const std::size_t here = i_;
      const char32_t c = p_[i_++];
      // A ']' in first place is a member, also after '^': []a] holds ']' and 'a'.
      if (c == ']' && any) break;
      const ClassItem first = c == '\\' ? class_escape(here) : ClassItem{ClassItem::literal, c};
      any = true;
      if (match('-')) {
        if (at_end()) fail("kapanmamış karakter sınıfı: ']' eksik", start);
        const std::size_t there = i_;
        const char32_t d = p_[i_++];
        // A '-' just before the closing bracket stands for itself, so [a-] holds 'a' and '-'.
        if (d == ']') {
          items.push_back(first);
          items.push_back({ClassItem::literal, '-'});
          break;
        }
        const ClassItem second = d == '\\' ? class_escape(there) : ClassItem{ClassItem::literal, d};
        // Rejects both a category as an end point, as in [\d-z], and a reversed range such as
        // [z-a].
        if (first.kind != ClassItem::literal || second.kind != ClassItem::literal ||
            second.value < first.value)
          fail("geçersiz karakter aralığı", here);
        ranges.emplace_back(first.value, second.value);
      } else {
        items.push_back(first);
      }
    }
    Ranges r;
    // Categories are kept as text because \d or \w cannot be held as code point ranges in r.
    std::string extra;
    for (const auto& [lo, hi] : ranges) add_user_range(r, lo, hi);
    for (const ClassItem& item : items) {
      if (item.kind == ClassItem::literal) {
        add_user_range(r, item.value, item.value);
        continue;
      }
      const bool a = flags_.ascii;
      switch (item.value) {
        case 'd':
          if (a)
            append_ranges(extra, kAsciiDigit);
          else
            extra += "\\d";
          break;
        // A negated class cannot be nested inside brackets, so the ASCII form is written out as
        // the ranges of its complement.
        case 'D':
          if (a)
            append_ranges(extra, complement(kAsciiDigit));
          else
            extra += "\\D";
          break;
        case 'w':
          if (a)
            append_ranges(extra, kAsciiWord);
          else
            extra += "\\w";
          break;
        case 'W':
          if (a)
            append_ranges(extra, complement(kAsciiWord));
          else
            extra += "\\W";
          break;
        case 's':
          append_ranges(extra, a ? kAsciiSpace : kSpace);
          break;
        case 'S':
          append_ranges(extra, complement(a ? kAsciiSpace : kSpace));
          break;
      }
    }
    // Happens when the class holds only surrogates that are not escapes. Such a class can never
    // match, and its negation matches any character, newlines included.
    if (r.empty() && extra.empty()) {
      out() += negate ? "[\\x{0}-\\x{10ffff}]" : "(?!)";
      return;
    }
    out() += negate ? "[^" : "[";
    append_ranges(out(), r);
    out() += extra;
    out() += ']';
  }
};

}  // namespace

// ASCII follows the usual identifier rules; beyond it ICU's XID properties decide, with a stricter
// one for the first character. Surrogates, escapes among them, are refused.
bool is_identifier(std::u32string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char32_t c = name[i];
    if (c < 0x80) {
      const bool ok = ascii_letter(c) || c == '_' || (i > 0 && digit(c));
      if (!ok) return false;
    } else if (is_surrogate(c) ||
               !u_hasBinaryProperty(static_cast<UChar32>(c),
                                    i == 0 ? UCHAR_XID_START : UCHAR_XID_CONTINUE)) {
      return false;
    }
  }
  return true;
}

std::string work_text(std::u32string_view cps) {
  std::string s;
  for (char32_t c : cps) append_work(s, c);
  return s;
}

// Saturating decimal value of ASCII digits (names and numbers in patterns may be absurdly long).
std::uint64_t decimal(std::u32string_view digits) {
  std::uint64_t v = 0;
  for (char32_t c : digits) {
    v = v * 10 + (c - '0');
    // Checked after each digit, so v is below 2^32 before the next multiplication and cannot
    // overflow 64 bits. Anything larger returns 2^32, which the callers' limit of 65535 rejects.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFull + 1;
  }
  return v;
}

Translation translate_pattern(std::string_view pattern) {
  // Decoded once; each Translator gets its own copy.
  const std::u32string cps = decode_work(pattern);
  Translation t = Translator(cps, false).run();
  // The second pass reads the same pattern from scratch with the tree on, and its result replaces
  // the first.
  return t.own ? Translator(cps, true).run() : t;
}

}  // namespace korvane::rules::detail
