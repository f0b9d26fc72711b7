/*
 * Turns JSON text into values and back so that text that is not UTF-8 survives the round trip.
 * Reading is left to JsonReader; writing walks the value recursively and appends to one shared
 * output string, with no white space between tokens. Texts and object keys take the same escaping
 * path, which append_json_string also offers alone, so pieces written by hand match what dump_json
 * gives. Reader and writer need the same name form, or a lone surrogate escape may come back as
 * other bytes.
 */
#include "app/json_codec.hpp"

#include <string>
#include <string_view>

#include "app/json_reader.hpp"
#include "text/names.hpp"
#include "text/text.hpp"

namespace korvane::app {
namespace {

using detail::JsonReader;

void dump_string(std::string_view s, std::string& out, text::NameForm form) {
  static const char* const hex = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      // Copy a run of plain ASCII at once.
      const std::size_t run = detail::plain_ascii_run(s.substr(i));
      // The run starts at a byte that passed the test above, so it is at least one long and the
      // loop always advances.
      out.append(s, i, run);
      i += run;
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
      // Four hex digits, highest first: 0xdcff gives d, c, f, f. next_name_char has already moved
      // i past what it read.
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
      continue;
    }
    // A valid multi-byte sequence goes out whole and unescaped.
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
      // ordered_json iterates in insertion order, so members are written in the order they were
      // added.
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
  return JsonReader(text, form).parse_document();
}

void append_json_string(std::string_view text, std::string& out, text::NameForm form) {
  dump_string(text, out, form);
}

std::string dump_json(const json& value, text::NameForm form) {
  std::string out;
  dump_value(value, out, form);
  return out;
}

}  // namespace korvane::app
