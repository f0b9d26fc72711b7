// The placeholders of a template that reads a file's details (rules key `details`).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "rules/internal.hpp"

namespace korvane::rules::detail {
namespace {

enum class Kind { date, text, number };

struct Known {
  const char* name;  // as written between the braces, before any ":"
  Kind kind;
  const char* key;       // in the details object
  const char* fallback;  // a second key when the first is missing (dates), or null
  unsigned groups;
};

// The Turkish names the page lists; groups as in rules::DetailGroup.
constexpr std::array<Known, 12> kKnown{{
    {"tarih", Kind::date, "taken", "modified", 1 | 2},
    {"çekim", Kind::date, "taken", nullptr, 2},
    {"değişim", Kind::date, "modified", nullptr, 1},
    {"oluşturma", Kind::date, "created", nullptr, 1},
    {"kamera", Kind::text, "camera", nullptr, 2},
    {"genişlik", Kind::number, "width", nullptr, 2},
    {"yükseklik", Kind::number, "height", nullptr, 2},
    {"sanatçı", Kind::text, "artist", nullptr, 4},
    {"albüm", Kind::text, "album", nullptr, 4},
    {"başlık", Kind::text, "title", nullptr, 4},
    {"parça", Kind::number, "track", nullptr, 4},
    {"yıl", Kind::number, "year", nullptr, 4},
}};

// The keys of the details, each counted once, and the note: what a template can read at most.
constexpr std::size_t distinct_keys() {
  std::size_t n = 1;
  for (std::size_t k = 0; k < kKnown.size(); ++k)
    for (const char* key : {kKnown[k].key, kKnown[k].fallback}) {
      if (key == nullptr) continue;
      bool seen = false;
      for (std::size_t j = 0; j < k; ++j)
        seen = seen || std::string_view(kKnown[j].key) == key ||
               (kKnown[j].fallback != nullptr && std::string_view(kKnown[j].fallback) == key);
      if (!seen) ++n;
    }
  return n;
}
static_assert(distinct_keys() <= kMaxDetailKeys, "FoundDetails holds every key a template reads");

constexpr std::array<const char*, 12> kMonths{{"Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran",
                                               "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım",
                                               "Aralık"}};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A detail text made fit to stand in a name, from `from` on: control characters (a line break in
// a tag) as "_"; the characters no file system takes are replaced with the rest of the name
// afterwards. The escapes of the working form hold no such byte.
void fit(std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7F) s[i] = '_';
}

// The texts of the keys, by rules::DetailKey.
constexpr std::array<std::string_view, kDetailKeyCount> kKeyTexts{
    {"taken", "modified", "created", "camera", "width", "height", "artist", "album", "title",
     "track", "year", "note"}};

// Where `key` is in the template's keys, added at the end when it is not yet there.
std::size_t slot_of(DetailTemplate& t, const char* key) {
  const auto it = std::find(t.keys.begin(), t.keys.end(), key);
  if (it != t.keys.end()) return static_cast<std::size_t>(it - t.keys.begin());
  t.keys.emplace_back(key);
  const std::optional<DetailKey> known = detail_key(key);
  if (known) t.slot_of_key[static_cast<std::size_t>(*known)] = t.keys.size() - 1;
  return t.keys.size() - 1;
}

// Whether every byte of `s` is printable ASCII (0x20..0x7E): a text fit for a name as it is.
bool printable_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

}  // namespace

DetailTemplate parse_detail_template(std::string_view t) {
  DetailTemplate out;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out.pieces.push_back({TemplatePiece::Kind::literal, literal, 0, 0});
    literal.clear();
  };
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '{') {
      literal.push_back(t[i++]);
      continue;
    }
    const std::size_t close = t.find('}', i + 1);
    const std::size_t open = t.find('{', i + 1);
    if (close == std::string_view::npos || (open != std::string_view::npos && open < close)) {
      literal.push_back(t[i++]);
      continue;
    }
    const std::string_view inner = t.substr(i + 1, close - i - 1);
    const std::size_t colon = inner.find(':');
    const std::string_view head = inner.substr(0, colon);
    const bool has_arg = colon != std::string_view::npos;
    const std::string_view arg = has_arg ? inner.substr(colon + 1) : std::string_view();
    TemplatePiece piece{TemplatePiece::Kind::literal, {}, 0, 0};
    bool known = false;
    if (!has_arg && (head == "name" || head == "num" || head == "ext")) {
      piece.kind = head == "name"  ? TemplatePiece::Kind::name
                   : head == "num" ? TemplatePiece::Kind::num
                                   : TemplatePiece::Kind::ext;
      known = true;
    }
    for (std::size_t k = 0; !known && k < kKnown.size(); ++k) {
      if (head != kKnown[k].name) continue;
      const Kind kind = kKnown[k].kind;
      if (kind == Kind::date) {
        // A date's format: "YYYY-AA-GG" when none is given.
        piece.text = has_arg ? std::string(arg) : std::string("YYYY-AA-GG");
        known = !piece.text.empty();
      } else if (kind == Kind::number) {
        // A number's minimum width, zeros in front: {parça:2} gives "03".
        if (!has_arg) {
          known = true;
        } else if (all_digits(arg) && arg.size() <= 2) {
          piece.width = static_cast<std::size_t>(std::stoul(std::string(arg)));
          known = true;
        }
      } else {
        known = !has_arg;
      }
      if (known) {
        piece.kind = TemplatePiece::Kind::value;
        piece.field = k;
        out.groups |= kKnown[k].groups;
        piece.slot = slot_of(out, kKnown[k].key);
        if (kKnown[k].fallback != nullptr) piece.fallback_slot = slot_of(out, kKnown[k].fallback);
      }
    }
    if (!known) {
      // Not a placeholder: kept as it is written, as a template without details keeps it.
      literal.append(t.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    flush();
    out.pieces.push_back(std::move(piece));
    i = close + 1;
  }
  flush();
  // What could not be read is told with the values.
  if (out.groups != 0) out.note_slot = slot_of(out, "note");
  return out;
}

std::string placeholder_text(const TemplatePiece& piece) {
  return std::string("{") + kKnown[piece.field].name + "}";
}

void append_date(std::string& out, std::string_view date, std::string_view format) {
  // date is "YYYY-MM-DDTHH:MM:SS" (what the details give).
  const std::string_view year = date.substr(0, 4), month = date.substr(5, 2),
                         day = date.substr(8, 2), hour = date.substr(11, 2),
                         minute = date.substr(14, 2), second = date.substr(17, 2);
  std::size_t i = 0;
  auto at = [&](const char* token) {
    const std::size_t n = std::strlen(token);
    if (format.compare(i, n, token) != 0) return false;
    i += n;
    return true;
  };
  while (i < format.size()) {
    if (at("YYYY")) {
      out.append(year);
    } else if (at("YY")) {
      out.append(year.substr(2));
    } else if (at("AAAA")) {
      const int m = (month[0] - '0') * 10 + (month[1] - '0');
      out.append(kMonths[static_cast<std::size_t>(m - 1)]);
    } else if (at("AA")) {
      out.append(month);
    } else if (at("GG")) {
      out.append(day);
    } else if (at("sa")) {
      out.append(hour);
    } else if (at("dk")) {
      out.append(minute);
    } else if (at("sn")) {
      out.append(second);
    } else {
      out.push_back(format[i++]);
    }
  }
}

namespace {

// A date text as the details give it, checked: a malformed one counts as missing.
bool well_formed_date(std::string_view d) {
  if (d.size() != 19 || d[4] != '-' || d[7] != '-' || d[10] != 'T' || d[13] != ':' || d[16] != ':')
    return false;
  for (std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
    if (d[k] < '0' || d[k] > '9') return false;
  const int m = (d[5] - '0') * 10 + (d[6] - '0');
  return m >= 1 && m <= 12;
}

}  // namespace

void find_details(const DetailTemplate& t, const FileFacts& facts, FoundDetails& found) {
  const std::size_t n = t.keys.size();
  for (std::size_t s = 0; s < n; ++s) found[s] = {DetailMember::Kind::other, {}, 0};
  if (facts.details != nullptr) {
    if (!facts.details->is_object()) return;
    for (std::size_t s = 0; s < n; ++s) {
      const auto it = facts.details->find(t.keys[s]);
      if (it == facts.details->end()) continue;
      if (it->is_string())
        found[s] = {DetailMember::Kind::text, it->get_ref<const std::string&>(), 0};
      else if (it->is_number_integer())
        found[s] = {DetailMember::Kind::integer, {}, it->get<std::int64_t>()};
    }
    return;
  }
  if (!facts.members_given) return;
  // One pass over the members, in their order: a key given twice counts by its last value, as in
  // a JSON object.
  for (const DetailMember& m : facts.members) {
    const std::size_t s = t.slot_of_key[static_cast<std::size_t>(m.key())];
    if (s == kNoSlot) continue;
    switch (m.kind()) {
      case DetailMember::Kind::text:
        found[s] = {DetailMember::Kind::text, m.text(), 0};
        break;
      case DetailMember::Kind::integer:
        found[s] = {DetailMember::Kind::integer, {}, m.integer()};
        break;
      case DetailMember::Kind::other:
        found[s] = {DetailMember::Kind::other, {}, 0};
        break;
    }
  }
}

bool append_detail_value(const TemplatePiece& piece, const FoundDetails& found, std::string& out) {
  const Known& known = kKnown[piece.field];
  switch (known.kind) {
    case Kind::date:
      for (const std::size_t s : {piece.slot, piece.fallback_slot}) {
        if (s == kNoSlot) continue;
        const FoundDetail& v = found[s];
        if (v.kind != DetailMember::Kind::text || !well_formed_date(v.text)) continue;
        // The format is template text, in the working form already, and what replaces its
        // tokens is ASCII or well-formed UTF-8 (the month names): the date is working form too.
        append_date(out, v.text, piece.text);
        return true;
      }
      return false;
    case Kind::text: {
      const FoundDetail& v = found[piece.slot];
      if (v.kind != DetailMember::Kind::text || v.text.empty()) return false;
      if (printable_ascii(v.text)) {
        // Most values (a camera's model, a year's tag): nothing to convert or make fit.
        out.append(v.text);
        return true;
      }
      const std::size_t from = out.size();
      if (valid_utf8(v.text))
        out.append(v.text);
      else
        out += to_work(v.text);
      fit(out, from);
      return true;
    }
    case Kind::number: {
      const FoundDetail& v = found[piece.slot];
      if (v.kind != DetailMember::Kind::integer || v.integer < 0) return false;
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, v.integer).ptr;
      const auto size = static_cast<std::size_t>(end - digits);
      if (size < piece.width) out.append(piece.width - size, '0');
      out.append(digits, size);
      return true;
    }
  }
  return false;
}

}  // namespace korvane::rules::detail

namespace korvane::rules {

std::optional<DetailKey> detail_key(std::string_view key) {
  // By length first, each comparison then one of a known size: this runs for every member of
  // every record a preview reads.
  const auto is = [&](DetailKey k) {
    return key == detail::kKeyTexts[static_cast<std::size_t>(k)];
  };
  switch (key.size()) {
    case 4:
      for (const DetailKey k : {DetailKey::year, DetailKey::note})
        if (is(k)) return k;
      break;
    case 5:
      for (const DetailKey k : {DetailKey::taken, DetailKey::width, DetailKey::album,
                                DetailKey::title, DetailKey::track})
        if (is(k)) return k;
      break;
    case 6:
      for (const DetailKey k : {DetailKey::camera, DetailKey::height, DetailKey::artist})
        if (is(k)) return k;
      break;
    case 7:
      if (is(DetailKey::created)) return DetailKey::created;
      break;
    case 8:
      if (is(DetailKey::modified)) return DetailKey::modified;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace korvane::rules
