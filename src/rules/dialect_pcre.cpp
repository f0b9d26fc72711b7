#include "rules/regex_dialect.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>

#include "rules/internal.hpp"
#include "rules/rules.hpp"

namespace korvane::rules::detail {
namespace {

// The interpreter's own bounds (the JIT has its stack instead); both far above what a name needs.
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
// A search that needs more than its free units is run again with limits this many times larger,
// up to its bound; each try is paid from the batch's budget in full. So the budget pays at most
// about eight times the work done, and the tries repeat at most a seventh of it.
constexpr std::uint64_t kStep = 8;
// Last backstop, should the units ever run much slower than on a desktop with the JIT (an engine
// without it): a batch whose matching runs this long fails. Read every few searches.
constexpr std::chrono::seconds kBatchClock{30};

// Each PCRE2 object is owned by a pointer that frees it with PCRE2's own function.
template <class T, void (*Free)(T*)>
struct Release {
  void operator()(T* p) const { Free(p); }
};
using CodePtr = std::unique_ptr<pcre2_code, Release<pcre2_code, pcre2_code_free>>;
using CompileContextPtr =
    std::unique_ptr<pcre2_compile_context,
                    Release<pcre2_compile_context, pcre2_compile_context_free>>;
using MatchDataPtr =
    std::unique_ptr<pcre2_match_data, Release<pcre2_match_data, pcre2_match_data_free>>;
using MatchContextPtr =
    std::unique_ptr<pcre2_match_context, Release<pcre2_match_context, pcre2_match_context_free>>;
using JitStackPtr =
    std::unique_ptr<pcre2_jit_stack, Release<pcre2_jit_stack, pcre2_jit_stack_free>>;

// PCRE2 form of a subject: escapes moved to U+10FF80..U+10FFFF.
std::string to_pcre_form(std::string_view work) {
  std::string out;
  out.reserve(work.size() + 8);
  for (std::size_t i = 0; i < work.size();) {
    const auto b = static_cast<unsigned char>(work[i]);
    if (b == 0xED && i + 2 < work.size() &&
        (static_cast<unsigned char>(work[i + 1]) & 0xFE) == 0xB2) {
      const auto byte =
          static_cast<char32_t>(0x80 | ((static_cast<unsigned char>(work[i + 1]) & 1) << 6) |
                                (static_cast<unsigned char>(work[i + 2]) & 0x3F));
      append_work(out, kPcreEscapeBase + byte);
      i += 3;
    } else {
      out.push_back(work[i++]);
    }
  }
  return out;
}

bool holds_high_private_use(std::string_view s) {
  return s.find("\xF4\x8F\xBE") != std::string_view::npos ||
         s.find("\xF4\x8F\xBF") != std::string_view::npos;
}

// Appends a piece of a PCRE2-form subject in the working form.
void append_from_pcre(std::string& out, std::string_view piece, bool mapped) {
  if (!mapped) {
    out.append(piece);
    return;
  }
  for (std::size_t i = 0; i < piece.size();) {
    if (i + 3 < piece.size() && piece[i] == '\xF4' && piece[i + 1] == '\x8F' &&
        (static_cast<unsigned char>(piece[i + 2]) & 0xFE) == 0xBE) {
      const auto byte =
          static_cast<char32_t>(0x80 | ((static_cast<unsigned char>(piece[i + 2]) & 1) << 6) |
                                (static_cast<unsigned char>(piece[i + 3]) & 0x3F));
      append_work(out, 0xDC00 + byte);
      i += 4;
    } else {
      out.push_back(piece[i++]);
    }
  }
}

std::string pcre_message(int code);

// PCRE2's compile messages are English; the ones a user meets most are given in Turkish, the rest
// keep the engine's own wording.
std::string compile_message(int code) {
  switch (code) {
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
    case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
      return "ifade çok büyük ya da çok karmaşık";
    case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP:
      return "çok fazla iç içe grup";
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
      return "geriye bakış (lookbehind) sabit uzunlukta olmalı";
    case PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED:
      return "geriye bakış (lookbehind) çok karmaşık";
    default:
      return pcre_message(code);
  }
}

std::string pcre_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "PCRE2 hatası " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

[[noreturn]] void no_memory() {
  throw RulesError("Düzenli ifade için bellek ayrılamadı.");
}

}  // namespace

struct Regex::Impl {
  CodePtr code;
  MatchDataPtr data;
  MatchContextPtr context;
  JitStackPtr stack;
  bool jit = false;
  // Patterns that PCRE2 answers otherwise than the dialect run on our own matcher instead, within
  // the same bounds (its steps counted as PCRE2's units are).
  std::unique_ptr<OwnMatcher> own;
  std::vector<std::size_t> own_ovector;
  Template replacement;
  MatchBounds bounds;
  std::uint64_t spent = 0;  // of bounds.call_budget
  std::uint64_t searches = 0;
  std::chrono::steady_clock::time_point started{};

  int run(PCRE2_SPTR s, std::size_t n, std::size_t pos, std::uint32_t options,
          std::uint64_t limit) {
    if (own) {
      switch (own->search(pos, (options & PCRE2_NOTEMPTY_ATSTART) != 0, limit, own_ovector)) {
        case OwnMatcher::Result::match:
          return static_cast<int>(own_ovector.size() / 2);
        case OwnMatcher::Result::no_match:
          return PCRE2_ERROR_NOMATCH;
        case OwnMatcher::Result::work_limit:
          return PCRE2_ERROR_MATCHLIMIT;
        case OwnMatcher::Result::depth_limit:
          return PCRE2_ERROR_DEPTHLIMIT;
      }
    }
    pcre2_set_match_limit(context.get(), static_cast<std::uint32_t>(limit));
    return jit ? pcre2_jit_match(code.get(), s, n, pos, options, data.get(), context.get())
               : pcre2_match(code.get(), s, n, pos, options, data.get(), context.get());
  }

  void check_clock() {
    if (std::chrono::steady_clock::now() - started > kBatchClock)
      throw RulesError(
          "Düzenli ifade bu dosya listesi için çok uzun sürdü (otuz saniyeyi aştı); ifadeyi "
          "sadeleştirin");
  }

  // One search from `pos`, within the bound `cap` of this subject and the batch's budget.
  int search(PCRE2_SPTR s, std::size_t n, std::size_t pos, std::uint32_t options,
             std::uint64_t cap) {
    if ((++searches & 63) == 0) check_clock();
    std::uint64_t limit = std::min(bounds.free_units, cap);
    for (;;) {
      const int rc = run(s, n, pos, options, limit);
      if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
      if (limit >= cap)
        throw RulesError(
            "Düzenli ifade bu ad için çok fazla deneme gerektiriyor (deneme sınırı aşıldı); "
            "ifadeyi sadeleştirin");
      std::uint64_t next = std::min(limit * kStep, cap);
      const std::uint64_t left = bounds.call_budget - spent;
      if (next > left) {
        if (left <= limit)
          throw RulesError(
              "Düzenli ifade bu dosya listesi için çok fazla deneme gerektiriyor (toplam deneme "
              "sınırı aşıldı); ifadeyi sadeleştirin");
        next = left;
      }
      spent += next;
      limit = next;
      check_clock();
    }
  }
};

Regex::Regex(std::string_view pattern, std::string_view replacement, MatchBounds bounds)
    : impl_(new Impl) {
  Impl& m = *impl_;
  m.bounds = bounds;
  Translation t;
  try {
    t = translate_pattern(pattern);
  } catch (const DialectError& e) {
    throw RulesError("Geçersiz düzenli ifade: " + e.message + " (konum " +
                     std::to_string(e.position) + ")");
  }
  const CompileContextPtr cc(pcre2_compile_context_create(nullptr));
  if (!cc) no_memory();
  pcre2_set_newline(cc.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  m.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pcre.data()), t.pcre.size(),
                             PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
                                 PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C |
                                 (t.shortcuts ? 0 : PCRE2_NO_START_OPTIMIZE) | t.options,
                             &error, &offset, cc.get()));
  if (!m.code) {
    std::size_t position = 0;
    for (const auto& [out, src] : t.positions) {
      if (out > offset) break;
      position = src;
    }
    throw RulesError("Geçersiz düzenli ifade: " + compile_message(error) + " (konum " +
                     std::to_string(position) + ")");
  }
  m.jit = pcre2_jit_compile(m.code.get(), PCRE2_JIT_COMPLETE) == 0;
  m.data.reset(pcre2_match_data_create_from_pattern(m.code.get(), nullptr));
  m.context.reset(pcre2_match_context_create(nullptr));
  if (!m.data || !m.context) no_memory();
  pcre2_set_depth_limit(m.context.get(), kDepthLimit);
  pcre2_set_heap_limit(m.context.get(), kHeapLimitKib);
  if (m.jit) {
    m.stack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    if (!m.stack) no_memory();
    pcre2_jit_stack_assign(m.context.get(), nullptr, m.stack.get());
  }
  if (t.own) m.own = std::make_unique<OwnMatcher>(std::move(t.program), t.groups);
  try {
    m.replacement = parse_template(replacement, t.groups, t.names);
  } catch (const DialectError& e) {
    throw RulesError("Geçersiz değiştirme metni: " + e.message + " (konum " +
                     std::to_string(e.position) + ")");
  }
}

Regex::~Regex() = default;

std::string Regex::substitute(std::string_view subject) {
  Impl& m = *impl_;
  if (m.searches == 0) m.started = std::chrono::steady_clock::now();
  std::string mapped_subject;
  bool mapped = false;
  if (has_escape(subject) && !holds_high_private_use(subject)) {
    mapped_subject = to_pcre_form(subject);
    subject = mapped_subject;
    mapped = true;
  }
  const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  const std::size_t n = subject.size();
  const std::uint64_t cap =
      std::min<std::uint64_t>(m.bounds.search_base + m.bounds.search_per_byte * n, 0xFFFF'FFFFu);
  if (m.own) m.own->set_subject(subject);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.data.get());
  std::uint32_t pairs = pcre2_get_ovector_count(m.data.get());
  const std::string_view literals = m.replacement.literals;
  std::string out;
  // Each piece is whole text of the subject or of the template, so the result never holds more
  // than one of them past the bound.
  auto append = [&](std::string_view piece, bool from_subject) {
    if (from_subject)
      append_from_pcre(out, piece, mapped);
    else
      out += piece;
    if (out.size() > kMaxNameBytes) throw TooLong{};
  };
  std::size_t pos = 0;
  std::size_t copied = 0;
  std::uint32_t options = 0;
  while (pos <= n) {
    const int rc = m.search(s, n, pos, options, cap);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      if (rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
          rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
        throw RulesError(
            "Düzenli ifade bu ad için çok fazla deneme gerektiriyor (bellek sınırı aşıldı); "
            "ifadeyi sadeleştirin");
      throw RulesError("Düzenli ifade eşleştirilemedi: " + pcre_message(rc));
    }
    if (m.own) {
      ov = m.own_ovector.data();
      pairs = static_cast<std::uint32_t>(m.own_ovector.size() / 2);
    }
    const std::size_t begin = ov[0];
    const std::size_t end = ov[1];
    append(subject.substr(copied, begin - copied), true);
    for (const Template::Piece& piece : m.replacement.pieces) {
      if (piece.group < 0) {
        append(literals.substr(piece.begin, piece.length), false);
        continue;
      }
      const auto g = static_cast<std::uint32_t>(piece.group);
      if (g >= pairs || g >= static_cast<std::uint32_t>(rc)) continue;
      if (ov[2 * g] == PCRE2_UNSET) continue;
      append(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]), true);
    }
    copied = end;
    pos = end;
    options = begin == end ? PCRE2_NOTEMPTY_ATSTART : 0;
  }
  append(subject.substr(copied), true);
  return out;
}

}  // namespace korvane::rules::detail
