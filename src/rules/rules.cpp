#include "rules/rules.hpp"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "rules/internal.hpp"
#include "rules/regex_dialect.hpp"
#include "text/text.hpp"

namespace korvane::rules {

static_assert(detail::kMaxNameBytes == kNameBound, "one bound for the computation, said once");

namespace {

using detail::describe;
using detail::is_empty;

// Widths above this cannot make a usable file name; refusing them keeps a batch from allocating
// gigabytes for a mistyped setting.
constexpr std::int64_t kMaxDigits = 4096;

enum class Mode { find_replace, regex, template_, none };
enum class Case { keep, lower, upper, title, sentence };
enum class NumberPos { prefix, suffix, replace, none };

const json* member(const json& rules, const char* key) {
  if (!rules.is_object()) return nullptr;
  const auto it = rules.find(key);
  return it == rules.end() ? nullptr : &*it;
}

bool truthy(const json* v) {
  return v != nullptr && !is_empty(*v);
}

// A prefix or suffix: a text unchanged, an integer in decimal, null as nothing, anything else as
// its compact JSON text (true, 2.5, [1,2]).
std::string text_form(const json* v) {
  if (v == nullptr || v->is_null()) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer() || v->is_number_unsigned())
    return v->dump();  // decimal digits with a sign
  return v->dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_space_cp(char32_t c) {
  return detail::is_space(c);
}

// White space (as Python's str.strip() sees it) removed at both ends.
std::string_view strip(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  // ASCII first, the common case; then whole code points for the others.
  auto leading = [&]() -> std::size_t {
    const auto b = static_cast<unsigned char>(s[begin]);
    if (b < 0x80) return is_space_cp(b) ? 1 : 0;
    std::size_t i = begin;
    const std::u32string one = text::decode(s.substr(i, std::min<std::size_t>(4, end - i)));
    if (one.empty() || !is_space_cp(one[0])) return 0;
    return text::encode(one.substr(0, 1)).size();
  };
  while (begin < end) {
    const std::size_t k = leading();
    if (k == 0) break;
    begin += k;
  }
  while (end > begin) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!is_space_cp(b)) break;
      --end;
      continue;
    }
    // The last code point: step back over continuation bytes (at most three).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    const std::u32string cps = text::decode(s.substr(start, end - start));
    if (cps.size() != 1 || !is_space_cp(cps[0])) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Reading the numbers, in three stages (see the comments at each). `label` names the setting as
// the page's form does: the messages are the user's to read, as they come.
std::int64_t read_number(const json* v, const char* label, std::int64_t fallback) {
  // 1. Empty values take the default; zero therefore means the default.
  if (v == nullptr || is_empty(*v)) return fallback;
  const std::string name = label;
  auto not_integer = [&]() -> RulesError {
    return RulesError(name + " bir tam sayı olmalı: " + describe(*v));
  };
  auto too_large = [&]() -> RulesError { return RulesError(name + " çok büyük: " + describe(*v)); };
  // 2. Conversion to an integer.
  switch (v->type()) {
    case json::value_t::boolean:
      return 1;  // only true is left after stage 1
    case json::value_t::number_integer:
      return v->get<std::int64_t>();
    case json::value_t::number_unsigned: {
      const auto u = v->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw too_large();
      return static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: {
      const double d = v->get<double>();
      if (!std::isfinite(d)) throw not_integer();
      const double t = std::trunc(d);
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) throw too_large();
      return static_cast<std::int64_t>(t);
    }
    case json::value_t::string: {
      const std::string_view s = strip(v->get_ref<const std::string&>());
      std::size_t i = 0;
      bool negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
      if (i == s.size()) throw not_integer();
      for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') throw not_integer();
      // Digits only from here on: the magnitude decides.
      std::uint64_t magnitude = 0;
      for (std::size_t k = i; k < s.size(); ++k) {
        const auto digit = static_cast<std::uint64_t>(s[k] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) throw too_large();
        magnitude = magnitude * 10 + digit;
      }
      const std::uint64_t limit =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
      if (magnitude > limit) throw too_large();
      if (negative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
      return static_cast<std::int64_t>(magnitude);
    }
    default:
      throw not_integer();
  }
}

// Every occurrence of `what` replaced by `with`; throws detail::TooLong as soon as the result
// passes the bound on names, before building the rest of it.
void replace_all(std::string& s, std::string_view what, std::string_view with,
                 std::size_t bound = detail::kMaxNameBytes) {
  if (what.empty()) return;
  std::size_t pos = s.find(what);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(std::min(s.size() + with.size(), bound));
  std::size_t copied = 0;
  while (pos != std::string::npos) {
    out.append(s, copied, pos - copied);
    out.append(with);
    if (out.size() > bound) throw detail::TooLong{};
    copied = pos + what.size();
    pos = s.find(what, copied);
  }
  out.append(s, copied, std::string::npos);
  s = std::move(out);
}

// number_start + index, or nothing when the sum does not fit in 64 bits. The index is never
// negative, so only the upper end can be passed.
std::optional<std::int64_t> checked_sum(std::int64_t start, std::uint64_t index) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  if (index > static_cast<std::uint64_t>(max)) return std::nullopt;
  const auto i = static_cast<std::int64_t>(index);
  if (start > 0 && i > max - start) return std::nullopt;
  return start + i;
}

// start + k * step, or nothing when it does not fit in 64 bits.
std::optional<std::int64_t> checked_number(std::int64_t start, std::uint64_t k, std::int64_t step) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  if (step == 1) return checked_sum(start, k);
  if (k > static_cast<std::uint64_t>(max)) return std::nullopt;
  const auto i = static_cast<std::int64_t>(k);
  std::int64_t product = 0;
  if (i != 0) {
    if (step > 0 ? i > max / step : (step == -1 ? false : i > min / step)) return std::nullopt;
    product = i * step;
  }
  if ((product > 0 && start > max - product) || (product < 0 && start < min - product))
    return std::nullopt;
  return start + product;
}

// " (sıra N)." naming the row of a failure that only this name meets; N is the 0-based position,
// as in the messages of the rename run.
std::string row_text(std::uint64_t index) {
  return " (sıra " + std::to_string(index) + ").";
}

bool forbidden(char c) {
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Rules::Compiled {
  std::optional<std::string> error;  // a failed reading, reported for every name

  Mode mode = Mode::none;
  bool search = false;     // step 5.1 or 5.2 runs
  bool use_regex = false;  // ... as a regular-expression replacement
  std::string find;        // working form
  std::string replace;     // working form (plain replacement)
  std::string prefix;
  std::string suffix;
  Case letter_case = Case::keep;
  text::CaseLocale case_locale = text::CaseLocale::root;
  bool numbering = false;
  std::int64_t number_start = 1;
  std::int64_t number_digits = 3;
  NumberPos number_pos = NumberPos::prefix;
  std::string new_ext;  // trimmed, with its dot; empty keeps the extension
  std::bitset<128> remove_ascii;
  std::vector<char32_t> remove_other;  // sorted code points beyond ASCII
  bool remove_any = false;
  std::string template_text;  // working form
  // The template read once, so that each name costs what its own result does, however long the
  // template: the placeholders of the first kind it holds ("{name}", else "{num}", else "{ext}")
  // counted, and the template without them for the stem or extension that is empty.
  std::size_t template_kind = 3;  // 0 "{name}", 1 "{num}", 2 "{ext}", 3 none
  std::size_t template_count = 0;
  std::string template_without;
  std::unique_ptr<detail::Regex> regex;

  // The optional keys beyond the documented ones; absent, they change nothing.
  bool details = false;  // `details`: the template reads the file's details
  detail::DetailTemplate detail_template;
  std::int64_t number_step = 1;  // `number_step`
  bool per_folder = false;       // `number_per_folder`
  bool ascii = false;            // `ascii`

  void read(const json& rules);
  void append_number(std::string& out, std::uint64_t k) const;
  std::string template_stem(const std::string& stem, std::uint64_t k, const std::string& ext) const;
  std::string detail_stem(const std::string& stem, std::uint64_t k, const std::string& ext,
                          const FileFacts& facts, std::string& note, std::size_t room) const;
  std::string number_text(std::uint64_t k) const;
  std::string apply(std::string_view name, const FileFacts& facts, std::string& note) const;
};

void Rules::Compiled::read(const json& rules) {
  if (!rules.is_object() && !is_empty(rules))
    throw RulesError("Yeniden adlandırma kuralları bir nesne olmalı: " + describe(rules));

  // In the order of the table of settings; the first reading that fails ends the computation.
  if (const json* v = member(rules, "mode")) {
    if (v->is_string()) {
      const std::string& m = v->get_ref<const std::string&>();
      mode = m == "find_replace" ? Mode::find_replace
             : m == "regex"      ? Mode::regex
             : m == "template"   ? Mode::template_
                                 : Mode::none;
    }
  } else {
    mode = Mode::find_replace;
  }

  const json* find_v = member(rules, "find");
  search = (mode == Mode::find_replace || mode == Mode::regex) && truthy(find_v);
  if (search) {
    if (!find_v->is_string()) throw RulesError("“Aranan” bir metin olmalı: " + describe(*find_v));
    // No rename rule is this long; refused before it is converted or compiled, which for a
    // pattern of megabytes costs a thousand times its size.
    constexpr std::size_t kMaxFind = 64 * 1024;
    if (const std::size_t n = find_v->get_ref<const std::string&>().size(); n > kMaxFind)
      throw RulesError("“Aranan” için ifade çok büyük: en fazla 65536 bayt olabilir, " +
                       std::to_string(n) + " bayt verildi");
    find = detail::to_work(find_v->get_ref<const std::string&>());
  }

  const json* replace_v = member(rules, "replace");
  if (search && replace_v != nullptr) {
    if (!replace_v->is_string())
      throw RulesError("“Yerine” bir metin olmalı: " + describe(*replace_v));
    replace = detail::to_work(replace_v->get_ref<const std::string&>());
  }

  prefix = text_form(member(rules, "prefix"));
  suffix = text_form(member(rules, "suffix"));

  if (const json* v = member(rules, "case"); v != nullptr && v->is_string()) {
    const std::string& c = v->get_ref<const std::string&>();
    letter_case = c == "lower"      ? Case::lower
                  : c == "upper"    ? Case::upper
                  : c == "title"    ? Case::title
                  : c == "sentence" ? Case::sentence
                                    : Case::keep;
  }
  // The language whose case mappings the step uses: "tr" for Turkish; absent, or any other value,
  // leaves the default mappings.
  if (const json* v = member(rules, "case_locale"); v != nullptr && v->is_string())
    case_locale = v->get_ref<const std::string&>() == "tr" ? text::CaseLocale::turkish
                                                           : text::CaseLocale::root;

  const bool regex_flag = truthy(member(rules, "regex"));
  numbering = truthy(member(rules, "numbering"));

  number_start = read_number(member(rules, "number_start"), "“Başlangıç”", 1);
  number_digits = read_number(member(rules, "number_digits"), "“Basamak”", 3);
  // 3. Widths below 1 become 1.
  number_digits = std::max<std::int64_t>(number_digits, 1);
  if (number_digits > kMaxDigits)
    throw RulesError("“Basamak” en fazla " + std::to_string(kMaxDigits) +
                     " olabilir: " + std::to_string(number_digits));

  if (const json* v = member(rules, "number_pos")) {
    number_pos = NumberPos::none;
    if (v->is_string()) {
      const std::string& p = v->get_ref<const std::string&>();
      number_pos = p == "prefix"    ? NumberPos::prefix
                   : p == "suffix"  ? NumberPos::suffix
                   : p == "replace" ? NumberPos::replace
                                    : NumberPos::none;
    }
  }

  if (const json* v = member(rules, "new_ext")) {
    if (!v->is_string()) throw RulesError("“Yeni uzantı” bir metin olmalı: " + describe(*v));
    const std::string_view e = strip(v->get_ref<const std::string&>());
    if (!e.empty()) new_ext = (e.front() == '.' ? "" : ".") + std::string(e);
  }

  if (const json* v = member(rules, "remove_chars"); v != nullptr && !is_empty(*v)) {
    if (!v->is_string())
      throw RulesError("“Silinecek karakterler” bir metin olmalı: " + describe(*v));
    for (char32_t c : text::decode(v->get_ref<const std::string&>())) {
      if (c < 0x80)
        remove_ascii.set(c);
      else
        remove_other.push_back(c);
    }
    std::sort(remove_other.begin(), remove_other.end());
    remove_other.erase(std::unique(remove_other.begin(), remove_other.end()), remove_other.end());
    remove_any = true;
  }

  if (mode == Mode::template_) {
    const json* v = member(rules, "template");
    if (v == nullptr) {
      template_text = "{name}";
    } else {
      if (!v->is_string()) throw RulesError("“Ad şablonu” bir metin olmalı: " + describe(*v));
      template_text = detail::to_work(v->get_ref<const std::string&>());
    }
    const char* placeholders[] = {"{name}", "{num}", "{ext}"};
    for (template_kind = 0; template_kind < 3; ++template_kind) {
      const char* what = placeholders[template_kind];
      template_without = template_text;
      replace_all(template_without, what, "", std::string::npos);
      template_count = (template_text.size() - template_without.size()) / std::strlen(what);
      if (template_count > 0) break;
    }
  }

  use_regex = search && (mode == Mode::regex || regex_flag);
  if (use_regex) regex = std::make_unique<detail::Regex>(find, replace);

  // Beyond the documented keys, read last so that every documented failure comes first.
  number_step = read_number(member(rules, "number_step"), "“Adım”", 1);
  per_folder = truthy(member(rules, "number_per_folder"));
  details = mode == Mode::template_ && truthy(member(rules, "details"));
  if (details) detail_template = detail::parse_detail_template(template_text);
  ascii = truthy(member(rules, "ascii"));
  if (ascii && !text::ascii_available())
    throw RulesError("Bu yapıda harfler ASCII'ye çevrilemiyor: yazı çevirme verisi yok");
}

void Rules::Compiled::append_number(std::string& out, std::uint64_t k) const {
  const std::optional<std::int64_t> sum = checked_number(number_start, k, number_step);
  if (!sum)
    throw RulesError(
        number_step == 1
            ? "Sıra numarası çok büyük: “Başlangıç” ile dosyanın sırasının toplamı 64 bitlik bir "
              "tam sayıya sığmıyor"
            : "Sıra numarası çok büyük: “Başlangıç” ile “Adım” kez dosyanın sırası 64 bitlik bir "
              "tam sayıya sığmıyor");
  const std::int64_t number = *sum;
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number);
  (void)ec;
  std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  const bool negative = number < 0;
  if (negative) digits.remove_prefix(1);
  // The sign counts toward the width; zeros go after it.
  const auto width = static_cast<std::size_t>(number_digits);
  const std::size_t have = digits.size() + (negative ? 1 : 0);
  if (negative) out.push_back('-');
  if (have < width) out.append(width - have, '0');
  out.append(digits);
}

std::string Rules::Compiled::number_text(std::uint64_t k) const {
  std::string out;
  append_number(out, k);
  return out;
}

// The template of a batch that reads details: each placeholder replaced once, in one pass, so a
// value (a title that holds "{num}") is never read as a placeholder. A value the file lacks is
// left empty and named in the note, with what the details themselves say went wrong. The stem
// comes with room for `room` bytes more (the extension the name ends with).
std::string Rules::Compiled::detail_stem(const std::string& stem, std::uint64_t k,
                                         const std::string& ext, const FileFacts& facts,
                                         std::string& note, std::size_t room) const {
  constexpr std::size_t cap = detail::kMaxNameBytes;
  // The file's details of every key the template reads, found once for all its pieces.
  detail::FoundDetails found;
  detail::find_details(detail_template, facts, found);
  // Built where the last row's was, its room kept, and copied out at its size: one allocation for
  // a row, however the pieces grow it.
  static thread_local std::string out;
  out.clear();
  std::vector<std::string> missing;
  bool used_details = false;
  for (const detail::TemplatePiece& piece : detail_template.pieces) {
    switch (piece.kind) {
      case detail::TemplatePiece::Kind::literal:
        out += piece.text;
        break;
      case detail::TemplatePiece::Kind::name:
        out += stem;
        break;
      case detail::TemplatePiece::Kind::num:
        append_number(out, k);
        break;
      case detail::TemplatePiece::Kind::ext:
        out += ext;
        break;
      case detail::TemplatePiece::Kind::value: {
        used_details = true;
        if (!detail::append_detail_value(piece, found, out))
          missing.push_back(detail::placeholder_text(piece));
        break;
      }
    }
    if (out.size() > cap) throw detail::TooLong{};
  }
  auto add = [&](std::string_view text) {
    if (note.find(text) != std::string::npos) return;
    if (!note.empty()) note += "; ";
    note += text;
  };
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing)
      if (list.find(m) == std::string::npos) list += (list.empty() ? "" : ", ") + m;
    add("Dosyada bilgisi yok: " + list);
  }
  if (used_details && detail_template.note_slot != detail::kNoSlot) {
    // What the details themselves say went wrong: their "note", when it is a text.
    const detail::FoundDetail& told = found[detail_template.note_slot];
    if (told.kind == DetailMember::Kind::text) add(told.text);
  }
  std::string result;
  result.reserve(out.size() + room);
  result.append(out);
  return result;
}

// "{name}" replaced by the stem, then "{num}" by the number, then "{ext}" by the extension, each
// over the whole result of the one before. The first replacement that happens is sized before it
// is made (the template's placeholders are counted once); every text built after it stays within
// the bound on names.
std::string Rules::Compiled::template_stem(const std::string& stem, std::uint64_t index,
                                           const std::string& ext) const {
  constexpr std::size_t cap = detail::kMaxNameBytes;
  const std::size_t length = template_text.size();
  auto sized = [&](std::size_t placeholder, std::size_t with) {
    const std::size_t rest = length - template_count * placeholder;
    if (with > 0 && template_count > (cap - std::min(rest, cap)) / with) throw detail::TooLong{};
    if (rest > cap) throw detail::TooLong{};
  };
  std::string t;
  if (template_kind == 0) {
    sized(6, stem.size());
    t = stem.empty() ? template_without : template_text;
    if (!stem.empty()) replace_all(t, "{name}", stem);
    if (t.find("{num}") != std::string::npos) replace_all(t, "{num}", number_text(index));
  } else if (template_kind == 1) {
    const std::string number = number_text(index);
    sized(5, number.size());
    t = template_text;
    replace_all(t, "{num}", number);
  } else if (template_kind == 2) {
    sized(5, ext.size());
    if (ext.empty()) return template_without;
    t = template_text;
    replace_all(t, "{ext}", ext);
    return t;
  } else {
    if (length > cap) throw detail::TooLong{};
    return template_text;
  }
  replace_all(t, "{ext}", ext);
  return t;
}

std::string Rules::Compiled::apply(std::string_view name, const FileFacts& facts,
                                   std::string& note) const {
  const std::uint64_t k = facts.number_index;
  // 1. Split: only the part after the last separator may hold the extension's dot, and a dot
  // there counts only when something other than a dot precedes it within that part.
  std::size_t part = name.size();
  while (part > 0 && name[part - 1] != '/' && name[part - 1] != '\\') --part;
  std::size_t first_other = part;
  while (first_other < name.size() && name[first_other] == '.') ++first_other;
  std::size_t last_dot = name.size();
  while (last_dot > first_other && name[last_dot - 1] != '.') --last_dot;
  const bool has_ext = last_dot > first_other;  // the dot sits at last_dot - 1
  const std::string_view whole = name;
  std::string stem(whole.substr(0, has_ext ? last_dot - 1 : name.size()));
  // 3. New extension.
  const std::string_view ext = !new_ext.empty()
                                   ? std::string_view(new_ext)
                                   : (has_ext ? whole.substr(last_dot - 1) : std::string_view());

  detail::to_work_in_place(stem);

  // 4. Remove characters. ASCII ones can go byte by byte: no other character holds their bytes.
  if (remove_any) {
    if (remove_other.empty()) {
      stem.erase(std::remove_if(stem.begin(), stem.end(),
                                [&](char c) {
                                  const auto b = static_cast<unsigned char>(c);
                                  return b < 0x80 && remove_ascii.test(b);
                                }),
                 stem.end());
    } else {
      std::string kept;
      for (char32_t c : detail::decode_work(stem)) {
        const bool drop = c < 0x80
                              ? remove_ascii.test(c)
                              : std::binary_search(remove_other.begin(), remove_other.end(), c);
        if (!drop) detail::append_work(kept, c);
      }
      stem = std::move(kept);
    }
  }

  // 5. The mode operation.
  if (search) {
    if (use_regex)
      stem = regex->substitute(stem);
    else
      replace_all(stem, find, replace);
  } else if (mode == Mode::template_) {
    std::string_view bare = ext;
    while (!bare.empty() && bare.front() == '.') bare.remove_prefix(1);
    stem = details ? detail_stem(stem, k, detail::to_work(bare), facts, note, ext.size())
                   : template_stem(stem, k, detail::to_work(bare));
  }

  // 6. Letter case.
  switch (letter_case) {
    case Case::keep:
      break;
    case Case::lower:
      stem = text::lower(stem, case_locale);
      break;
    case Case::upper:
      stem = text::upper(stem, case_locale);
      break;
    case Case::title:
      stem = text::title(stem, case_locale);
      break;
    case Case::sentence:
      stem = text::sentence(stem, case_locale);
      break;
  }
  detail::from_work_in_place(stem);

  // 7. Prefix and suffix, and 8. the number (a template places its number itself).
  const bool number = numbering && mode != Mode::template_ && number_pos != NumberPos::none;
  std::string out;
  if (!number && prefix.empty() && suffix.empty()) {
    out = std::move(stem);
  } else {
    // Prefix and suffix are sized before they are copied: a name of no use costs nothing more.
    if (!(number && number_pos == NumberPos::replace) &&
        prefix.size() + stem.size() + suffix.size() > detail::kMaxNameBytes)
      throw detail::TooLong{};
    out.reserve(prefix.size() + stem.size() + suffix.size() + ext.size() + 24);
    if (number && number_pos == NumberPos::replace) {
      append_number(out, k);
    } else {
      if (number && number_pos == NumberPos::prefix) {
        append_number(out, k);
        out.push_back('_');
      }
      out += prefix;
      out += stem;
      out += suffix;
      if (number && number_pos == NumberPos::suffix) {
        out.push_back('_');
        append_number(out, k);
      }
    }
  }

  // 8½. ASCII (`ascii`): the stem with its prefix, suffix and number, and the extension, so that
  // the whole name is ASCII; before the forbidden characters and the trimming, which then also
  // judge what the transliteration wrote.
  std::string ascii_ext;
  if (ascii) {
    std::string a = text::to_ascii(out);
    ascii_ext = text::to_ascii(ext);
    if (a != out || ascii_ext != ext) {
      if (!note.empty()) note += "; ";
      note += "ASCII'ye çevrildi";
    }
    out = std::move(a);
  }
  const std::string_view final_ext = ascii ? std::string_view(ascii_ext) : ext;

  // 9. Forbidden characters.
  for (char& c : out)
    if (forbidden(c)) c = '_';

  // 10. Trim spaces and dots at both ends.
  std::size_t e = out.size();
  while (e > 0 && (out[e - 1] == ' ' || out[e - 1] == '.')) --e;
  std::size_t b = 0;
  while (b < e && (out[b] == ' ' || out[b] == '.')) ++b;
  out.resize(e);
  if (b > 0) out.erase(0, b);

  // 11. Empty stem.
  if (out.empty()) out = "dosya";

  // 12. Result.
  if (out.size() + final_ext.size() > detail::kMaxNameBytes) throw detail::TooLong{};
  out += final_ext;
  // A name is kept for the whole preview, one per row: the room a step reserved on the way (a
  // template's pieces) is given back rather than held a hundred thousand times.
  if (out.capacity() - out.size() > 32) out.shrink_to_fit();
  return out;
}

Rules::Rules(const json& rules) : source_(&rules) {}
Rules::~Rules() = default;
Rules::Rules(Rules&&) noexcept = default;
Rules& Rules::operator=(Rules&&) noexcept = default;

std::string Rules::apply(const json& name, std::uint64_t index) {
  if (!name.is_string()) throw RulesError("Dosya adı bir metin olmalı: " + describe(name));
  return apply_text(name.get_ref<const std::string&>(), index);
}

std::string Rules::apply_text(std::string_view name, std::uint64_t index) {
  std::string note;
  return apply_text(name, index, FileFacts{nullptr, index}, note);
}

void Rules::compile() {
  if (!compiled_) {
    auto compiled = std::make_unique<Compiled>();
    try {
      compiled->read(*source_);
    } catch (const RulesError& e) {
      compiled = std::make_unique<Compiled>();
      compiled->error = e.what();
    }
    compiled_ = std::move(compiled);
  }
}

Needs Rules::needs() {
  compile();
  if (compiled_->error) return {};
  if (!compiled_->details) return {0u, compiled_->per_folder, {}};
  return {compiled_->detail_template.groups, compiled_->per_folder,
          compiled_->detail_template.keys};
}

std::string Rules::apply_text(std::string_view name, std::uint64_t index, const FileFacts& facts,
                              std::string& note) {
  compile();
  if (compiled_->error) throw RulesError(*compiled_->error);
  // Failures past this point belong to this name alone (the settings were read): they name the
  // row, so that the user can find the file among thousands.
  try {
    return compiled_->apply(name, facts, note);
  } catch (const detail::TooLong&) {
    throw NameTooLong("Yeni ad çok uzun: " + describe(json(std::string(name))) + " adından " +
                      std::to_string(detail::kMaxNameBytes) + " bayttan uzun bir ad çıkıyor" +
                      row_text(index));
  } catch (const RulesError& e) {
    throw RulesError(e.what() + row_text(index));
  }
}

std::string apply_rules(const json& name, std::uint64_t index, const json& rules) {
  return Rules(rules).apply(name, index);
}

}  // namespace korvane::rules
