#include "app/answers.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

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

// A record's details as a value. They are a flat object of texts and numbers: read member by member
// into the object, which a general reading of a few keys (a hash per object) would cost ten times
// over; anything else (nested values, not an object at all) goes through the general reader. A
// repeated key keeps its first place and its last value, as there.
// The text is the whole value, unchecked (JsonReader::step_over_container): what follows the
// value within it is refused.
json read_details_value(std::string_view text, const std::vector<std::string>& keys,
                        text::NameForm form, std::string& scratch) {
  const auto general = [&] {
    detail::JsonReader whole(text, form);
    json value = whole.parse_value(2);
    if (!whole.at_end()) detail::fail(whole.position(), "değerden sonra fazla metin");
    return value;
  };
  detail::JsonReader r(text, form);
  if (!r.eat('{')) return general();
  json out = json::object();
  auto& members = out.get_ref<json::object_t&>();
  // Never more members than wanted keys: the object does not grow (which copies its members,
  // whose keys are const).
  members.reserve(keys.size());
  if (!r.eat('}')) {
    do {
      if (!r.at_string()) return general();
      const std::string_view read = r.read_string(scratch);
      // Only the keys the rules read are kept; the others are read for their checks alone.
      const bool wanted = std::find(keys.begin(), keys.end(), read) != keys.end();
      std::string key(wanted ? read : std::string_view());
      if (!r.eat(':')) return general();
      if (!wanted) {
        r.skip_value(3);
        continue;
      }
      json value = r.at_string() ? json(std::string(r.read_string(scratch))) : r.parse_value(3);
      auto it = std::find_if(members.begin(), members.end(),
                             [&](const auto& m) { return m.first == key; });
      if (it != members.end())
        it->second = std::move(value);
      else
        members.emplace_back(std::move(key), std::move(value));
    } while (r.eat(','));
    if (!r.eat('}')) return general();
  }
  if (!r.at_end()) return general();
  return out;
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

PreviewRequest::~PreviewRequest() {
  for (json& d : details)
    if (d.is_object()) d.get_ref<json::object_t&>().clear();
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
    // The records' details: read as values for rules that read them, else checked alone.
    if (!out.details_text.empty()) {
      rules::Rules compiled(out.rules);
      const rules::Needs needs = compiled.needs();
      for (std::size_t i = 0; i < out.details_text.size(); ++i) {
        const std::string_view text = out.details_text[i];
        if (text.empty()) continue;
        if (needs.detail_groups == 0) {
          detail::JsonReader checked(text, form);
          checked.skip_value(2);
          if (!checked.at_end()) return false;
          continue;
        }
        out.details.push_back(read_details_value(text, needs.detail_keys, form, scratch));
        out.files[i].details = &out.details.back();
      }
    }
    return true;
  } catch (const std::exception&) {
    // Not JSON, or too deep: the general way reports it in its own words.
    return false;
  }
}

}  // namespace korvane::app
