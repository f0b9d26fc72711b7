/*
 * Converts names between plain bytes and the working form, and reads small JSON values. Text
 * enters through to_work, where a byte that text::sequence_length rejects becomes a three-byte
 * escape, and leaves through from_work, which folds each escape back into its byte. Both return a
 * plain copy when a first scan finds nothing to convert. The conversion is not idempotent: text
 * already holding escapes must not go through to_work again, or each escape byte is escaped anew.
 */
#include "rules/internal.hpp"

#include "text/text.hpp"

namespace korvane::rules::detail {
namespace {

bool is_cont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The mask 0xFE accepts B2 and B3 as the middle byte: B2 covers U+DC80..U+DCBF, B3 covers
// U+DCC0..U+DCFF.
bool is_escape_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xFE) == 0xB2 &&
         is_cont(static_cast<unsigned char>(s[i + 2]));
}

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i + k])) << (8 * k);
      // A high bit in any of the eight bytes hands over to the stepwise code below, which advances
      // one character and then retries the fast run.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast run may end exactly at n, where s[i] would be out of range.
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // the short tail of a text, mostly
      ++i;
      continue;
    }
    const std::size_t len = text::sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_work(std::string_view raw) {
  if (valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + 16);
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t len = text::sequence_length(raw, i);
    if (len == 0) {
      // Byte E9 becomes U+DCE9, stored as ED B3 A9.
      append_work(out, 0xDC00 + static_cast<unsigned char>(raw[i]));
      ++i;
    } else {
      out.append(raw.substr(i, len));
      i += len;
    }
  }
  return out;
}

void to_work_in_place(std::string& s) {
  if (!valid_utf8(s)) s = to_work(s);
}

void from_work_in_place(std::string& s) {
  if (has_escape(s)) s = from_work(s);
}

bool has_escape(std::string_view work) {
  // ED also leads ordinary characters (U+D000..U+D7FF), so each hit is checked in full.
  for (std::size_t i = work.find('\xED'); i != std::string_view::npos; i = work.find('\xED', i + 1))
    if (is_escape_at(work, i)) return true;
  return false;
}

std::string from_work(std::string_view work) {
  if (!has_escape(work)) return std::string(work);
  std::string out;
  out.reserve(work.size());
  for (std::size_t i = 0; i < work.size();) {
    if (is_escape_at(work, i)) {
      const auto b1 = static_cast<unsigned char>(work[i + 1]);
      const auto b2 = static_cast<unsigned char>(work[i + 2]);
      // For ED B3 A9: 1 << 6 is 40, A9 & 3F is 29, and with 80 this gives back E9.
      out.push_back(static_cast<char>(((b1 & 0x01) << 6) | (b2 & 0x3F) | 0x80));
      i += 3;
    } else {
      out.push_back(work[i++]);
    }
  }
  return out;
}

std::u32string decode_work(std::string_view work) {
  // text::decode sees an escape's three bytes as three undecodable bytes; join them again.
  std::u32string cps = text::decode(work);
  if (!has_escape(work)) return cps;
  std::u32string out;
  out.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == 0xDCED && i + 2 < cps.size() && (cps[i + 1] == 0xDCB2 || cps[i + 1] == 0xDCB3) &&
        cps[i + 2] >= 0xDC80 && cps[i + 2] <= 0xDCBF) {
      // DCED DCB3 DCA9 joins to DC80 + 40 + 29 = DCE9.
      out.push_back(0xDC80 + ((cps[i + 1] & 1) << 6) + (cps[i + 2] & 0x3F));
      i += 2;
    } else {
      out.push_back(cps[i]);
    }
  }
  return out;
}

void append_work(std::string& out, char32_t c) {
  // Surrogates other than the escapes of undecodable bytes have no place in a name.
  if (c >= 0xD800 && c <= 0xDFFF && !(c >= 0xDC80 && c <= 0xDCFF)) c = 0xFFFD;
  text::append_code_point(out, c);
}

bool is_space(char32_t c) {
  if (c > 0x3000) return false;
  // Relies on the table being ascending: the first range ending at or after c decides. For 0x21
  // that is 0x85..0x85, so the answer is false.
  for (const CodeRange& r : kPythonSpace)
    if (c <= r.hi) return c >= r.lo;
  return false;
}

bool is_empty(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return true;
    case json::value_t::boolean:
      return !v.get<bool>();
    case json::value_t::number_integer:
      return v.get<std::int64_t>() == 0;
    case json::value_t::number_unsigned:
      return v.get<std::uint64_t>() == 0;
    case json::value_t::number_float:
      return v.get<double>() == 0.0;
    case json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary:
      return v.empty();
  }
  return false;
}

std::string describe(const json& v) {
  std::string s;
  if (v.is_string()) {
    const std::string& t = v.get_ref<const std::string&>();
    // The cut counts bytes and may split a character; the replace handler keeps dump from throwing
    // on it.
    s = json(t.substr(0, 64)).dump(-1, ' ', false, json::error_handler_t::replace);
  } else if (v.is_array() || v.is_object()) {
    s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  } else {
    s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (text::length(s) > 60) {
    std::u32string cps = text::decode(s);
    // 57 characters plus the three dots make 60.
    cps.resize(57);
    s = text::encode(cps) + "...";
  }
  return s;
}

}  // namespace korvane::rules::detail
