#include "app/json_codec.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/names.hpp"
#include "text/text.hpp"

namespace korvane::app {
namespace {

// Deeper nesting than any page sends; the bound keeps a hostile line from exhausting the stack.
constexpr int kMaxDepth = 200;

[[noreturn]] void fail(std::size_t offset, const std::string& what) {
  throw std::runtime_error("Geçersiz JSON (konum " + std::to_string(offset) + "): " + what);
}

class Parser {
 public:
  Parser(std::string_view text, text::NameForm form) : s_(text), form_(form) {}

  json parse_document() {
    skip_space();
    json value = parse_value(0);
    skip_space();
    if (i_ != s_.size()) fail(i_, "değerden sonra fazla metin");
    return value;
  }

 private:
  std::string_view s_;
  text::NameForm form_;
  std::size_t i_ = 0;

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool consume_word(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  json parse_value(int depth) {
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
    const std::string literal(s_.substr(start, i_ - start));
    if (integral) {
      errno = 0;
      char* end = nullptr;
      if (literal[0] == '-') {
        const long long v = std::strtoll(literal.c_str(), &end, 10);
        if (errno == 0) return json(static_cast<std::int64_t>(v));
      } else {
        const unsigned long long v = std::strtoull(literal.c_str(), &end, 10);
        if (errno == 0) return json(static_cast<std::uint64_t>(v));
      }
      // Too large for 64 bits: kept as a floating-point number below.
    }
    const double d = std::strtod(literal.c_str(), nullptr);
    if (!std::isfinite(d)) fail(start, "sayı çok büyük");
    return json(d);
  }
};

void dump_string(const std::string& s, std::string& out, text::NameForm form) {
  static const char* const hex = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // Copy a run of plain ASCII at once.
      std::size_t j = i + 1;
      while (j < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[j]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++j;
      }
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      ++i;
      continue;
    }
    const std::size_t n = text::sequence_length(s, i);
    if (n == 0) {
      // Not UTF-8: what the name form makes of it is a lone surrogate, written as its escape.
      const char32_t u = text::next_name_char(s, i, form);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
      continue;
    }
    out.append(s, i, n);
    i += n;
  }
  out += '"';
}

void dump_value(const json& v, std::string& out, text::NameForm form) {
  switch (v.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        dump_string(it.key(), out, form);
        out += ':';
        dump_value(it.value(), out, form);
      }
      out += '}';
      return;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        dump_value(item, out, form);
      }
      out += ']';
      return;
    }
    case json::value_t::string:
      dump_string(v.get_ref<const std::string&>(), out, form);
      return;
    default:
      // Numbers, booleans and null hold no text, so the library's own form is exact.
      out += v.dump();
      return;
  }
}

}  // namespace

json parse_json(std::string_view text, text::NameForm form) {
  return Parser(text, form).parse_document();
}

std::string dump_json(const json& value, text::NameForm form) {
  std::string out;
  dump_value(value, out, form);
  return out;
}

}  // namespace korvane::app
