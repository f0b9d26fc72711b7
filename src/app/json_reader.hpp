// The JSON reader behind parse_json, for the bridge's own readers of large requests that read a
// known shape without building values (app/answers.cpp). Private to the app module.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/json_codec.hpp"
#include "text/names.hpp"
#include "text/text.hpp"

// Kept out of line: the rare way of a function whose common way is inlined into its callers,
// which would otherwise pay for the registers the rare way needs.
#if defined(_MSC_VER) && !defined(__clang__)
#define KORVANE_COLD __declspec(noinline)
#else
#define KORVANE_COLD [[gnu::noinline, gnu::cold]]
#endif

namespace korvane::app::detail {

// Deeper nesting than any page sends; the bound keeps a hostile line from exhausting the stack.
constexpr int kMaxDepth = 200;

// The length of the run of plain ASCII at the start of `s`: bytes 0x20..0x7f but '"' and '\\',
// which a JSON text holds as they are. Eight bytes at a time: the paths of a listing or a preview
// are most of its answer.
inline std::size_t plain_ascii_run(std::string_view s) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // A byte's high bit below is set where it is 0x80 or above, below 0x20, '"' or '\\' (the
    // borrow of a subtraction reaches only bytes above one that is so), and nowhere else.
    const std::uint64_t quote = x ^ (ones * std::uint64_t{0x22});
    const std::uint64_t backslash = x ^ (ones * std::uint64_t{0x5c});
    const std::uint64_t stop = (x | ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) |
                                ((backslash - ones) & ~backslash)) &
                               highs;
    if (stop != 0) {
      // The lowest marked byte is the first that is so (the borrows reach only bytes after it);
      // most texts are short, so this spares the byte-by-byte search below.
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
      break;
    }
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i;
}

[[noreturn]] inline void fail(std::size_t offset, const std::string& what) {
  throw std::runtime_error("Geçersiz JSON (konum " + std::to_string(offset) + "): " + what);
}

// The power of ten of a well-formed JSON number that is not zero, roughly (to within one): whether
// a number out of a double's range is too large (positive) or too small (negative).
inline long long decimal_magnitude(std::string_view literal) {
  std::size_t k = literal[0] == '-' ? 1 : 0;
  long long integer_digits = 0;
  long long leading_zeros = 0;  // after the point, before the first digit that is not zero
  bool nonzero = false;
  for (; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
    if (literal[k] != '0') nonzero = true;
    if (nonzero) ++integer_digits;
  }
  if (k < literal.size() && literal[k] == '.') {
    for (++k; k < literal.size() && literal[k] >= '0' && literal[k] <= '9'; ++k) {
      if (literal[k] != '0') nonzero = true;
      if (!nonzero) ++leading_zeros;
    }
  }
  long long exponent = 0;
  if (k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
    ++k;
    const bool negative = k < literal.size() && literal[k] == '-';
    if (k < literal.size() && (literal[k] == '+' || literal[k] == '-')) ++k;
    for (; k < literal.size(); ++k) {
      // Far beyond any double's range already; bounded so that the sum cannot overflow.
      if (exponent < 1000000) exponent = exponent * 10 + (literal[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return (integer_digits > 0 ? integer_digits : -leading_zeros) + exponent;
}

class JsonReader {
 public:
  JsonReader(std::string_view text, text::NameForm form) : s_(text), form_(form) {}

  json parse_document() {
    skip_space();
    json value = parse_value(0);
    skip_space();
    if (i_ != s_.size()) fail(i_, "değerden sonra fazla metin");
    return value;
  }

  // For readers of one known document shape, piece by piece. `depth` is the nesting of the value's
  // container (0 for the document itself), so that the bound on nesting is the same as above.

  // Skips white space, then takes `c` if it comes next.
  bool eat(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool at_end() {
    skip_space();
    return i_ == s_.size();
  }

  bool at_object() {
    skip_space();
    return i_ < s_.size() && s_[i_] == '{';
  }

  bool at_array() {
    skip_space();
    return i_ < s_.size() && s_[i_] == '[';
  }

  bool at_string() {
    skip_space();
    return i_ < s_.size() && s_[i_] == '"';
  }

  // A text at the reader's position (at_string() must hold). A text without escapes, by far the
  // common case, is a view of the input itself; one with escapes is decoded into `scratch`.
  std::string_view read_string(std::string& scratch) {
    // Plain ASCII to the closing quote, the common case, read here without a call: a preview's
    // request holds several texts a record, most of them a few bytes long.
    const std::size_t j =
        i_ + 1 + plain_ascii_run(std::string_view(s_.data() + i_ + 1, s_.size() - i_ - 1));
    if (j < s_.size() && s_[j] == '"') {
      const std::string_view out(s_.data() + i_ + 1, j - i_ - 1);
      i_ = j + 1;
      return out;
    }
    return read_string_from(j, scratch);
  }

  // The rest of a text from `j`, where a plain run ended on something else than its closing quote.
  KORVANE_COLD std::string_view read_string_from(std::size_t j, std::string& scratch) {
    while (j < s_.size()) {
      // Plain ASCII, most of every text, eight bytes at a time.
      j += plain_ascii_run(s_.substr(j));
      if (j >= s_.size()) break;
      const unsigned char c = static_cast<unsigned char>(s_[j]);
      if (c == '"') {
        const std::string_view out = s_.substr(i_ + 1, j - i_ - 1);
        i_ = j + 1;
        return out;
      }
      if (c == '\\') break;
      if (c < 0x20) fail(j, "metin içinde denetim karakteri");
      if (c < 0x80) {
        ++j;
        continue;
      }
      const std::size_t n = text::sequence_length(s_, j);
      if (n == 0) fail(j, "geçersiz UTF-8");
      j += n;
    }
    scratch = parse_string();
    return scratch;
  }

  // Reads a value for its checks alone, building nothing but numbers.
  void skip_value(int depth) {
    skip_space();
    if (i_ >= s_.size()) fail(i_, "beklenmeyen metin sonu");
    const char c = s_[i_];
    if (c == '"') {
      read_string(scratch_);
    } else if (c == '{' || c == '[') {
      if (depth + 1 > kMaxDepth) fail(i_, "iç içe geçme çok derin");
      const char close = c == '{' ? '}' : ']';
      ++i_;
      if (eat(close)) return;
      do {
        if (c == '{') {
          if (!at_string()) fail(i_, "anahtar bekleniyor");
          read_string(scratch_);
          if (!eat(':')) fail(i_, "':' bekleniyor");
        }
        skip_value(depth + 1);
      } while (eat(','));
      if (!eat(close)) fail(i_, c == '{' ? "',' ya da '}' bekleniyor" : "',' ya da ']' bekleniyor");
    } else {
      parse_one(depth);
    }
  }

  // A plain integer of at most 18 digits (no fraction, no exponent) at the reader's position,
  // read without building a value: as parse_value would give it. nullopt, reading nothing, for
  // any other value.
  std::optional<std::int64_t> small_integer() {
    skip_space();
    std::size_t j = i_;
    const bool negative = j < s_.size() && s_[j] == '-';
    if (negative) ++j;
    const std::size_t first = j;
    std::int64_t v = 0;
    while (j < s_.size() && j - first < 18 && s_[j] >= '0' && s_[j] <= '9')
      v = v * 10 + (s_[j++] - '0');
    if (j == first || (s_[first] == '0' && j - first > 1)) return std::nullopt;
    if (j < s_.size() &&
        (s_[j] == '.' || s_[j] == 'e' || s_[j] == 'E' || (s_[j] >= '0' && s_[j] <= '9')))
      return std::nullopt;
    i_ = j;
    return negative ? -v : v;
  }

  std::size_t position() const { return i_; }
  // Moves the reader to `i`, a position a reader of the text itself found (at most its size).
  void seek(std::size_t i) { i_ = i; }
  std::string_view text() const { return s_; }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  json parse_value(int depth) {
    skip_space();
    return parse_one(depth);
  }

 private:
  std::string_view s_;
  text::NameForm form_;
  std::size_t i_ = 0;
  std::string scratch_;

  bool consume_word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  json parse_one(int depth) {
    if (i_ >= s_.size()) fail(i_, "beklenmeyen metin sonu");
    switch (s_[i_]) {
      case '{':
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case '"':
        return json(parse_string());
      case 't':
        if (consume_word("true")) return json(true);
        break;
      case 'f':
        if (consume_word("false")) return json(false);
        break;
      case 'n':
        if (consume_word("null")) return json(nullptr);
        break;
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return parse_number();
    }
    fail(i_, "beklenmeyen karakter");
  }

  json parse_object(int depth) {
    if (depth > kMaxDepth) fail(i_, "iç içe geçme çok derin");
    ++i_;  // '{'
    // Members are gathered first and the object is built at its final size: an object that grows
    // copies its members (their keys are const), and some hold a whole list of files.
    std::vector<std::pair<std::string, json>> members;
    skip_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return json::object();
    }
    while (true) {
      skip_space();
      if (i_ >= s_.size() || s_[i_] != '"') fail(i_, "anahtar bekleniyor");
      std::string key = parse_string();
      skip_space();
      if (i_ >= s_.size() || s_[i_] != ':') fail(i_, "':' bekleniyor");
      ++i_;
      skip_space();
      json value = parse_value(depth);
      members.emplace_back(std::move(key), std::move(value));
      skip_space();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return build_object(members);
      }
      fail(i_, "',' ya da '}' bekleniyor");
    }
  }

  // A repeated key keeps its first place and its last value, as JSON readers commonly do. Keys are
  // looked up through a hash, so an object with very many keys costs linear time, not quadratic.
  static json build_object(std::vector<std::pair<std::string, json>>& members) {
    json obj = json::object();
    auto& map = obj.get_ref<json::object_t&>();
    map.reserve(members.size());
    // A small object (an item of a rename: two keys) is searched in place; a table for it would
    // cost more than the search.
    if (members.size() <= 8) {
      for (auto& [key, value] : members) {
        auto it =
            std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == key; });
        if (it != map.end())
          it->second = std::move(value);
        else
          map.emplace_back(std::move(key), std::move(value));
      }
      return obj;
    }
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(members.size());
    for (auto& [key, value] : members) {
      const auto it = place.find(key);
      if (it != place.end()) {
        (map.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
        continue;
      }
      map.emplace_back(std::move(key), std::move(value));
      // The view is of the key stored in the object, which stays put: the object never grows
      // beyond the size reserved above.
      place.emplace(map.back().first, map.size() - 1);
    }
    return obj;
  }

  json parse_array(int depth) {
    if (depth > kMaxDepth) fail(i_, "iç içe geçme çok derin");
    ++i_;  // '['
    json arr = json::array();
    skip_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return arr;
    }
    while (true) {
      skip_space();
      arr.push_back(parse_value(depth));
      skip_space();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return arr;
      }
      fail(i_, "',' ya da ']' bekleniyor");
    }
  }

  std::uint32_t hex4() {
    if (i_ + 4 > s_.size()) fail(i_, "eksik \\u kaçışı");
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        fail(i_ - 1, "geçersiz \\u kaçışı");
    }
    return v;
  }

  std::string parse_string() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      if (i_ >= s_.size()) fail(i_, "kapanmayan metin");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) fail(i_, "metin içinde denetim karakteri");
      if (c == '\\') {
        parse_escape(out);
        continue;
      }
      const std::size_t n = text::sequence_length(s_, i_);
      if (n == 0) fail(i_, "geçersiz UTF-8");
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  void parse_escape(std::string& out) {
    const std::size_t at = i_;
    ++i_;
    if (i_ >= s_.size()) fail(at, "eksik kaçış");
    const char e = s_[i_++];
    switch (e) {
      case '"':
        out += '"';
        return;
      case '\\':
        out += '\\';
        return;
      case '/':
        out += '/';
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        fail(at, "geçersiz kaçış");
    }
    const std::uint32_t u = hex4();
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (s_.substr(i_, 2) == "\\u") {
        const std::size_t save = i_;
        i_ += 2;
        const std::uint32_t lo = hex4();
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          text::append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          return;
        }
        i_ = save;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      // A lone surrogate is part of a file name: a byte that is not UTF-8 (POSIX), or a unit of
      // a Windows name. The name forms say which ones a name can hold.
      if (!text::append_name_char(out, u, form_)) fail(at, "eşi olmayan vekil karakter");
      return;
    }
    text::append_code_point(out, u);
  }

  json parse_number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail(start, "geçersiz sayı");
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail(start, "geçersiz sayı");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail(start, "geçersiz sayı");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    // std::from_chars reads the JSON form whatever the process's locale: in the window, Qt has
    // set the locale from the environment, and under tr_TR.UTF-8 strtod would stop at the '.'.
    const std::string_view literal = s_.substr(start, i_ - start);
    const char* const first = literal.data();
    const char* const last = literal.data() + literal.size();
    if (integral) {
      if (literal[0] == '-') {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return json(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return json(v);
      }
      // Too large for 64 bits: kept as a floating-point number below.
    }
    double d = 0;
    const std::from_chars_result read = std::from_chars(first, last, d);
    if (read.ec == std::errc::result_out_of_range) {
      // Beyond a double's range one way or the other: too small reads as zero (as strtod gives),
      // too large is refused.
      if (decimal_magnitude(literal) > 0) fail(start, "sayı çok büyük");
      d = literal[0] == '-' ? -0.0 : 0.0;
    } else if (read.ec != std::errc() || read.ptr != last) {
      fail(start, "geçersiz sayı");
    }
    if (!std::isfinite(d)) fail(start, "sayı çok büyük");
    return json(d);
  }
};

}  // namespace korvane::app::detail
