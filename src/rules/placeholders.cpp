// The placeholders of a template that reads a file's details (rules key `details`).
#include <algorithm>
#include <array>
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

constexpr std::array<const char*, 12> kMonths{{"Ocak", "Şubat", "Mart", "Nisan", "Mayıs", "Haziran",
                                               "Temmuz", "Ağustos", "Eylül", "Ekim", "Kasım",
                                               "Aralık"}};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A detail text made fit to stand in a name: control characters (a line break in a tag) as "_";
// the characters no file system takes are replaced with the rest of the name afterwards.
std::string fit(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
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
        for (const char* key : {kKnown[k].key, kKnown[k].fallback})
          if (key != nullptr && std::find(out.keys.begin(), out.keys.end(), key) == out.keys.end())
            out.keys.emplace_back(key);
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
  if (out.groups != 0) out.keys.emplace_back("note");
  return out;
}

std::string placeholder_text(const TemplatePiece& piece) {
  return std::string("{") + kKnown[piece.field].name + "}";
}

std::string format_date(std::string_view date, std::string_view format) {
  // date is "YYYY-MM-DDTHH:MM:SS" (what the details give).
  const std::string_view year = date.substr(0, 4), month = date.substr(5, 2),
                         day = date.substr(8, 2), hour = date.substr(11, 2),
                         minute = date.substr(14, 2), second = date.substr(17, 2);
  std::string out;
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
  return out;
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

namespace {

// A detail of a file as the placeholders read it: a text, an integer, or neither (missing, or a
// value of another kind).
struct Found {
  DetailMember::Kind kind = DetailMember::Kind::other;
  std::string_view text;
  std::int64_t integer = 0;
};

std::optional<Found> find_detail(const FileFacts& facts, const char* key) {
  if (key == nullptr) return std::nullopt;
  if (facts.details != nullptr) {
    if (!facts.details->is_object()) return std::nullopt;
    const auto it = facts.details->find(key);
    if (it == facts.details->end()) return std::nullopt;
    if (it->is_string())
      return Found{DetailMember::Kind::text, it->get_ref<const std::string&>(), 0};
    if (it->is_number_integer())
      return Found{DetailMember::Kind::integer, {}, it->get<std::int64_t>()};
    return Found{};
  }
  if (!facts.members_given) return std::nullopt;
  // A key given twice counts by its last value, as in a JSON object.
  const std::string_view wanted(key);
  for (auto m = facts.members.rbegin(); m != facts.members.rend(); ++m)
    if (m->key == wanted) return Found{m->kind, m->text, m->integer};
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> detail_text(const FileFacts& facts, const char* key) {
  const std::optional<Found> v = find_detail(facts, key);
  if (!v || v->kind != DetailMember::Kind::text) return std::nullopt;
  return v->text;
}

std::optional<std::string> detail_value(const TemplatePiece& piece, const FileFacts& facts) {
  const Known& known = kKnown[piece.field];
  switch (known.kind) {
    case Kind::date:
      for (const char* key : {known.key, known.fallback}) {
        const std::optional<std::string_view> v = detail_text(facts, key);
        if (v && well_formed_date(*v)) return format_date(*v, piece.text);
      }
      return std::nullopt;
    case Kind::text: {
      const std::optional<std::string_view> v = detail_text(facts, known.key);
      if (!v || v->empty()) return std::nullopt;
      return fit(*v);
    }
    case Kind::number: {
      const std::optional<Found> v = find_detail(facts, known.key);
      if (!v || v->kind != DetailMember::Kind::integer || v->integer < 0) return std::nullopt;
      std::string digits = std::to_string(v->integer);
      if (digits.size() < piece.width) digits.insert(0, piece.width - digits.size(), '0');
      return digits;
    }
  }
  return std::nullopt;
}

}  // namespace korvane::rules::detail
