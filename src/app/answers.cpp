#include "app/answers.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <span>

#include "app/json_codec.hpp"
#include "app/json_reader.hpp"
#include "rules/rules.hpp"

namespace korvane::app {
namespace {

void append_number(std::uint64_t n, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// `head` (the comma or brace and the quoted key with its colon), then the text as JSON.
void text_member(std::string& out, std::string_view head, std::string_view value,
                 text::NameForm form) {
  out += head;
  append_json_string(value, out, form);
}

void append_failure(const std::string& error, std::string& out, text::NameForm form) {
  out += "{\"success\":false,\"error\":";
  append_json_string(error, out, form);
  out += '}';
}

// One record of the request. Returns false for a shape the general way must read.
bool read_record(detail::JsonReader& r, PreviewRequest& out, std::string& scratch) {
  if (!r.eat('{')) return false;
  rename::PreviewInput in;
  bool path = false, name = false, dir = false, details = false;
  // A text with escapes is kept in `decoded`; the view then points there.
  const auto text = [&](std::string_view& into) {
    std::string_view v = r.read_string(scratch);
    if (v.data() == scratch.data()) {
      out.decoded.push_back(scratch);
      v = out.decoded.back();
    }
    into = v;
  };
  if (!r.eat('}')) {
    do {
      if (!r.at_string()) return false;
      const std::string_view key = r.read_string(scratch);
      if (key == "details") {
        // Kept as text, stepped over by its brackets and read once afterwards: as values for
        // rules that read details, else for its checks alone (read_preview_request).
        if (!r.eat(':') || details) return false;
        details = true;
        r.skip_space();
        const std::size_t start = r.position();
        std::string_view given;
        if (const auto container = r.step_over_container()) {
          given = *container;
        } else {
          r.skip_value(2);
          given = r.text().substr(start, r.position() - start);
        }
        out.details_text.resize(out.files.size() + 1);
        out.details_text.back() = given;
        continue;
      }
      bool* seen = key == "path" ? &path : key == "name" ? &name : key == "dir" ? &dir : nullptr;
      std::string_view* into = seen == &path ? &in.path : seen == &name ? &in.name : &in.dir;
      if (!r.eat(':')) return false;
      if (seen == nullptr) {
        r.skip_value(2);
        continue;
      }
      if (*seen) return false;  // a repeated key: the general way keeps its last value
      *seen = true;
      if (r.at_string()) {
        text(*into);
      } else if (seen != &dir || !r.parse_value(2).is_null()) {
        return false;  // not text: the general way gives the error
      }
    } while (r.eat(','));
    if (!r.eat('}')) return false;
  }
  if (!path) return false;
  out.files.push_back(in);
  return true;
}

// A record's details object read member by member into `slots`, one for each key the rules read
// (the others are read for their checks alone), a key given twice keeping its first place and its
// last value as in a JSON object: each value as the object would hold it, with no value built for
// a hundred thousand records. Texts view the request text, or when they held escapes `decoded`.
// The number of members, or nullopt, reading nothing, for details that are not an object (those
// are read as a JSON value). `text` is the whole value, unchecked
// (JsonReader::step_over_container): anything malformed in it, or after the value, throws.
std::optional<std::size_t> read_detail_members(
    std::string_view text, const std::vector<std::string>& keys, text::NameForm form,
    std::span<rules::DetailMember> slots, std::deque<std::string>& decoded, std::string& scratch) {
  detail::JsonReader r(text, form);
  if (!r.eat('{')) return std::nullopt;
  const auto kept = [&](std::string_view v) -> std::string_view {
    if (v.data() != scratch.data()) return v;
    decoded.push_back(scratch);
    return decoded.back();
  };
  std::size_t count = 0;
  if (!r.eat('}')) {
    do {
      if (!r.at_string()) detail::fail(r.position(), "anahtar bekleniyor");
      const std::string_view read = r.read_string(scratch);
      const bool wanted = std::find(keys.begin(), keys.end(), read) != keys.end();
      if (!wanted) {
        if (!r.eat(':')) detail::fail(r.position(), "':' bekleniyor");
        r.skip_value(3);
        continue;
      }
      rules::DetailMember m;
      m.key = kept(read);
      if (!r.eat(':')) detail::fail(r.position(), "':' bekleniyor");
      if (r.at_string()) {
        m.kind = rules::DetailMember::Kind::text;
        m.text = kept(r.read_string(scratch));
      } else if (const std::optional<std::int64_t> n = r.small_integer()) {
        m.kind = rules::DetailMember::Kind::integer;
        m.integer = *n;
      } else {
        const json value = r.parse_value(3);
        if (value.is_number_integer()) {
          m.kind = rules::DetailMember::Kind::integer;
          m.integer = value.get<std::int64_t>();
        }
      }
      // The keys are distinct, so every wanted key has its slot.
      std::size_t at = 0;
      while (at < count && slots[at].key != m.key) ++at;
      slots[at] = m;
      if (at == count) ++count;
    } while (r.eat(','));
    if (!r.eat('}')) detail::fail(r.position(), "',' ya da '}' bekleniyor");
  }
  if (!r.at_end()) detail::fail(r.position(), "değerden sonra fazla metin");
  return count;
}

// Details that are not an object, read whole as a value.
json read_details_value(std::string_view text, text::NameForm form) {
  detail::JsonReader whole(text, form);
  json value = whole.parse_value(2);
  if (!whole.at_end()) detail::fail(whole.position(), "değerden sonra fazla metin");
  return value;
}

}  // namespace

void write_listing(const listing::Listing& listing, std::string& out, text::NameForm form) {
  if (!listing.success) {
    append_failure(listing.error, out, form);
    return;
  }
  // Sized once: the answer of a big folder is tens of megabytes, which growing would copy over
  // and over. Escapes can make it longer still; this is the common case.
  std::size_t size = out.size() + 64;
  for (const listing::FileRecord& f : listing.files)
    size += f.path.size() + 2 * f.name.size() + f.dir.size() + 80;
  if (listing.folder) size += listing.folder->size();
  out.reserve(size);
  out += "{\"success\":true,\"files\":[";
  bool first = true;
  for (const listing::FileRecord& f : listing.files) {
    const auto [stem, ext] = listing::split_extension(f.name);
    text_member(out, first ? "{\"path\":" : ",{\"path\":", f.path, form);
    first = false;
    text_member(out, ",\"name\":", f.name, form);
    text_member(out, ",\"stem\":", stem, form);
    text_member(out, ",\"ext\":", ext, form);
    text_member(out, ",\"dir\":", f.dir, form);
    out += ",\"size\":";
    append_number(f.size, out);
    out += '}';
  }
  out += ']';
  if (listing.folder) text_member(out, ",\"folder\":", *listing.folder, form);
  out += '}';
}

void write_preview(const rename::Preview& preview, std::string& out, text::NameForm form) {
  if (!preview.success) {
    append_failure(preview.error, out, form);
    return;
  }
  std::size_t size = out.size() + 96;  // sized once, as in write_listing
  for (const rename::PreviewRow& r : preview.rows)
    size += r.path.size() + r.old.size() + r.new_name.size() + r.target.size() + 80;
  out.reserve(size);
  out += "{\"success\":true,\"results\":[";
  bool first = true;
  for (const rename::PreviewRow& r : preview.rows) {
    text_member(out, first ? "{\"path\":" : ",{\"path\":", r.path, form);
    first = false;
    text_member(out, ",\"old\":", r.old, form);
    text_member(out, ",\"new\":", r.new_name, form);
    out += r.changed ? ",\"changed\":true" : ",\"changed\":false";
    out += r.conflict ? ",\"conflict\":true" : ",\"conflict\":false";
    text_member(out, ",\"target\":", r.target, form);
    if (!r.unfit.empty()) text_member(out, ",\"unfit\":", r.unfit, form);
    if (!r.note.empty()) text_member(out, ",\"note\":", r.note, form);
    out += '}';
  }
  out += "],\"changed\":";
  append_number(preview.changed, out);
  out += ",\"conflicts\":";
  append_number(preview.conflicts, out);
  out += '}';
}

bool read_preview_request(std::string_view args, PreviewRequest& out, text::NameForm form) {
  try {
    detail::JsonReader r(args, form);
    std::string scratch;
    if (!r.eat('[') || !r.eat('[')) return false;
    if (!r.eat(']')) {
      do {
        if (!read_record(r, out, scratch)) return false;
      } while (r.eat(','));
      if (!r.eat(']')) return false;
    }
    if (!r.eat(',')) return false;
    out.rules = r.parse_value(1);
    if (!r.eat(']') || !r.at_end()) return false;
    // The records' details: read for rules that read them, else checked alone.
    if (!out.details_text.empty()) {
      rules::Rules compiled(out.rules);
      const rules::Needs needs = compiled.needs();
      const std::size_t n = out.details_text.size();
      if (needs.detail_groups == 0) {
        for (const std::string_view text : out.details_text) {
          if (text.empty()) continue;
          detail::JsonReader checked(text, form);
          checked.skip_value(2);
          if (!checked.at_end()) return false;
        }
        return true;
      }
      // Each record's members in slots of its own: they stay put once read.
      const std::size_t k = needs.detail_keys.size();
      out.members.assign(n * k, rules::DetailMember{});
      for (std::size_t i = 0; i < n; ++i) {
        const std::string_view text = out.details_text[i];
        if (text.empty()) continue;
        const std::span<rules::DetailMember> slots = std::span(out.members).subspan(i * k, k);
        if (const auto count =
                read_detail_members(text, needs.detail_keys, form, slots, out.decoded, scratch)) {
          out.files[i].members = slots.first(*count);
          out.files[i].members_given = true;
        } else {
          out.details.push_back(read_details_value(text, form));
          out.files[i].details = &out.details.back();
        }
      }
    }
    return true;
  } catch (const std::exception&) {
    // Not JSON, or too deep: the general way reports it in its own words.
    return false;
  }
}

}  // namespace korvane::app
