#include "app/answers.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "app/answer_parts.hpp"
#include "app/json_codec.hpp"
#include "app/json_reader.hpp"
#include "rules/rules.hpp"

namespace korvane::app {
namespace {

using detail::append_number;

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

// A record's details object, at the reader's position, read member by member into `out.members`:
// each value of a key the placeholders read (rules::detail_key) as a JSON object of them would
// hold it (a text or an integer; any other value is read for its checks and counts as of no use),
// with no value built for a hundred thousand records. Members of other keys are read for their
// checks and not kept. A key given twice is kept twice; the last counts, as in the object
// (rules::FileFacts). Texts view the request text, or when they held escapes `out.decoded`.
// Throws for malformed details.
void read_detail_members(detail::JsonReader& r, PreviewRequest& out, std::string& scratch) {
  const auto kept = [&](std::string_view v) -> std::string_view {
    if (v.data() != scratch.data()) return v;
    out.decoded.push_back(scratch);
    return out.decoded.back();
  };
  r.eat('{');
  if (r.eat('}')) return;
  do {
    if (!r.at_string()) detail::fail(r.position(), "anahtar bekleniyor");
    const std::optional<rules::DetailKey> key = rules::detail_key(r.read_string(scratch));
    if (!r.eat(':')) detail::fail(r.position(), "':' bekleniyor");
    std::optional<rules::DetailMember> m;
    if (r.at_string()) {
      const std::string_view text = r.read_string(scratch);
      if (key) m = rules::DetailMember::of_text(*key, kept(text));
    } else if (const std::optional<std::int64_t> n = r.small_integer()) {
      if (key) m = rules::DetailMember::of_integer(*key, *n);
    } else if (r.at_object() || r.at_array()) {
      r.skip_value(3);
    } else {
      const json value = r.parse_value(3);
      if (key && value.is_number_integer())
        m = rules::DetailMember::of_integer(*key, value.get<std::int64_t>());
    }
    if (key) out.members.push_back(m ? *m : rules::DetailMember::other(*key));
  } while (r.eat(','));
  if (!r.eat('}')) detail::fail(r.position(), "',' ya da '}' bekleniyor");
}

// The details object most records bring, at the reader's position ({"key": "text", "key": 123,
// ...}: keys and texts of plain ASCII without escapes, integers as small_integer() reads them,
// white space anywhere between), read in one pass into `out.members` as read_detail_members keeps
// them (texts viewing the request text). False, with nothing taken and the reader where it was,
// at anything else: read_detail_members then reads the object, checks and all.
bool read_plain_members(detail::JsonReader& r, PreviewRequest& out) {
  const char* const text = r.text().data();
  const char* const end = text + r.text().size();
  const std::size_t first = out.members.size();
  const char* p = text + r.position() + 1;  // past the '{'
  // One comparison for a byte that is not white space, as most are.
  const auto space = [](const char* q, const char* e) {
    while (q != e && static_cast<unsigned char>(*q) <= ' ' &&
           (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
      ++q;
    return q;
  };
  // A text of plain bytes at `q` (its opening quote), its end past the closing quote; nullptr for
  // any other.
  const auto plain_text = [](const char* q, const char* e, std::string_view& into) -> const char* {
    if (q == e || *q != '"') return nullptr;
    const char* from = ++q;
    q += detail::plain_ascii_run(std::string_view(q, static_cast<std::size_t>(e - q)));
    if (q == e || *q != '"') return nullptr;
    into = std::string_view(from, static_cast<std::size_t>(q - from));
    return q + 1;
  };
  p = space(p, end);
  if (p != end && *p == '}') {
    r.seek(static_cast<std::size_t>(p + 1 - text));
    return true;
  }
  for (;;) {
    std::string_view key_text;
    p = plain_text(p, end, key_text);
    if (p == nullptr) break;
    const std::optional<rules::DetailKey> key = rules::detail_key(key_text);
    p = space(p, end);
    if (p == end || *p != ':') break;
    p = space(p + 1, end);
    if (p != end && *p == '"') {
      std::string_view value;
      p = plain_text(p, end, value);
      if (p == nullptr) break;
      if (key) out.members.push_back(rules::DetailMember::of_text(*key, value));
    } else {
      // An integer as small_integer() takes it: at most 18 digits, no leading zero, no fraction
      // or exponent after it.
      const bool negative = p != end && *p == '-';
      const char* digits = negative ? p + 1 : p;
      const char* q = digits;
      const char* const last = digits + std::min<std::ptrdiff_t>(end - digits, 18);
      std::int64_t v = 0;
      for (unsigned d; q != last && (d = static_cast<unsigned char>(*q) - 48u) < 10; ++q)
        v = v * 10 + static_cast<std::int64_t>(d);
      if (q == digits || (*digits == '0' && q - digits > 1)) break;
      if (q != end && (*q == '.' || *q == 'e' || *q == 'E' || (*q >= '0' && *q <= '9'))) break;
      p = q;
      if (key) out.members.push_back(rules::DetailMember::of_integer(*key, negative ? -v : v));
    }
    p = space(p, end);
    if (p != end && *p == ',') {
      p = space(p + 1, end);
      continue;
    }
    if (p != end && *p == '}') {
      r.seek(static_cast<std::size_t>(p + 1 - text));
      return true;
    }
    break;
  }
  out.members.erase(out.members.begin() + static_cast<std::ptrdiff_t>(first), out.members.end());
  return false;
}

// After the first record's details, room for the members of the rest, guessed from the text
// left and the text the first record took up to here: most requests bring the same keys for every
// record, and growing a list of a hundred thousand members would copy it over and over. Never
// more than the text left could hold (a member takes five bytes at the least: "":0,).
void reserve_members(const detail::JsonReader& r, PreviewRequest& out, std::size_t record_start,
                     std::size_t count) {
  const std::size_t used = std::max<std::size_t>(1, r.position() - record_start);
  const std::size_t left = r.text().size() - r.position();
  out.members.reserve(count + std::min(count * (left / used + 1), left / 5));
}

// After the first record, room for the rest, guessed as for the members: growing a list of a
// hundred thousand records copies it over and over, and touches twice the memory it ends in.
// Never more than the text left could hold (a record takes twelve bytes at the least:
// {"path":""},).
void reserve_records(const detail::JsonReader& r, PreviewRequest& out,
                     std::vector<std::pair<std::size_t, std::size_t>>& members,
                     std::size_t record_start) {
  const std::size_t used = std::max<std::size_t>(1, r.position() - record_start);
  const std::size_t left = r.text().size() - r.position();
  const std::size_t rest = std::min(left / used + 1, left / 12);
  out.files.reserve(1 + rest);
  members.reserve(1 + rest);
}

// One record of the request, and where its details' members are in `out.members` ({npos, 0}:
// none). Returns false for a shape the general way must read.
bool read_record(detail::JsonReader& r, PreviewRequest& out, std::string& scratch,
                 std::pair<std::size_t, std::size_t>& members) {
  const std::size_t record_start = r.position();
  if (!r.eat('{')) return false;
  rename::PreviewInput in;
  members = {std::string_view::npos, 0};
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
        // Read here, once, whatever the rules: as members when an object (read_detail_members),
        // else as a value.
        if (!r.eat(':') || details) return false;
        details = true;
        if (r.at_object()) {
          const std::size_t first = out.members.size();
          if (!read_plain_members(r, out)) read_detail_members(r, out, scratch);
          members = {first, out.members.size()};
          if (first == 0 && members.second > 0)
            reserve_members(r, out, record_start, members.second);
        } else {
          out.details.push_back(r.parse_value(2));
          in.details = &out.details.back();
        }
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

// A preview's rows as JSON, comma-separated (the first one without), appended to `out`.
void write_rows(std::span<const rename::PreviewRow> rows, bool first, std::string& out,
                text::NameForm form) {
  for (const rename::PreviewRow& r : rows) {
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
}

// The common size of the rows' text (escapes can make it longer still).
std::size_t rows_size(std::span<const rename::PreviewRow> rows) {
  std::size_t size = 0;
  for (const rename::PreviewRow& r : rows)
    size += r.path.size() + r.old.size() + r.new_name.size() + r.target.size() + 80;
  return size;
}

// Rows per writer at the least: below twice this a preview is written on the caller's thread.
constexpr std::size_t kRowsPerPart = 8192;
constexpr std::size_t kMaxWriters = 8;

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

namespace {

// The rows of `preview` after the text in `pieces.back()`, and the answer's end: in that last
// piece for a small preview, or, for a large one, in parts written on several threads, each part
// a piece of its own in order, and the end in a last one. The pieces joined are the answer.
void write_preview_rows(const rename::Preview& preview, std::vector<std::string>& pieces,
                        text::NameForm form) {
  const std::span<const rename::PreviewRow> rows(preview.rows);
  // The rows of a large preview are written in parts on several threads, each part into a text
  // of its own: the same text, in a third of the time, which the runner otherwise spends on one
  // thread after the preview's parallel work.
  const std::size_t parts = std::min<std::size_t>(
      {kMaxWriters, std::max(1u, std::thread::hardware_concurrency()), rows.size() / kRowsPerPart});
  std::string* out = &pieces.back();
  if (parts < 2) {
    out->reserve(out->size() + 96 + rows_size(rows));  // sized once, as in write_listing
    *out += "{\"success\":true,\"results\":[";
    write_rows(rows, true, *out, form);
  } else {
    *out += "{\"success\":true,\"results\":[";
    const std::size_t first = pieces.size();
    pieces.resize(first + parts);
    std::vector<std::exception_ptr> errors(parts);
    const auto part = [&](std::size_t k) {
      try {
        const std::span<const rename::PreviewRow> slice = rows.subspan(
            k * rows.size() / parts, (k + 1) * rows.size() / parts - k * rows.size() / parts);
        std::string& text = pieces[first + k];
        text.reserve(rows_size(slice));
        write_rows(slice, k == 0, text, form);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> writers;
      writers.reserve(parts - 1);
      for (std::size_t k = 1; k < parts; ++k) writers.emplace_back(part, k);
      part(0);
    }
    for (const std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
    out = &pieces.emplace_back();
  }
  *out += "],\"changed\":";
  append_number(preview.changed, *out);
  *out += ",\"conflicts\":";
  append_number(preview.conflicts, *out);
  *out += '}';
}

}  // namespace

void write_preview(const rename::Preview& preview, std::string& out, text::NameForm form) {
  if (!preview.success) {
    append_failure(preview.error, out, form);
    return;
  }
  std::vector<std::string> pieces(1);
  pieces[0].swap(out);
  write_preview_rows(preview, pieces, form);
  out.swap(pieces[0]);
  if (pieces.size() > 1) {
    std::size_t size = out.size();
    for (std::size_t k = 1; k < pieces.size(); ++k) size += pieces[k].size();
    out.reserve(size);
    for (std::size_t k = 1; k < pieces.size(); ++k) out += pieces[k];
  }
}

void write_preview_pieces(const rename::Preview& preview, std::vector<std::string>& pieces,
                          text::NameForm form) {
  if (pieces.empty()) pieces.emplace_back();
  if (!preview.success) {
    append_failure(preview.error, pieces.back(), form);
    return;
  }
  write_preview_rows(preview, pieces, form);
}

bool read_preview_request(std::string_view args, PreviewRequest& out, text::NameForm form) {
  try {
    detail::JsonReader r(args, form);
    std::string scratch;
    if (!r.eat('[') || !r.eat('[')) return false;
    std::vector<std::pair<std::size_t, std::size_t>> members;
    if (!r.eat(']')) {
      const std::size_t first_start = r.position();
      do {
        if (!read_record(r, out, scratch, members.emplace_back())) return false;
        if (out.files.size() == 1) reserve_records(r, out, members, first_start);
      } while (r.eat(','));
      if (!r.eat(']')) return false;
    }
    if (!r.eat(',')) return false;
    out.rules = r.parse_value(1);
    if (!r.eat(']') || !r.at_end()) return false;
    // The members stay put from here on.
    const std::span<const rules::DetailMember> all(out.members);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == std::string_view::npos) continue;
      out.files[i].members = all.subspan(members[i].first, members[i].second - members[i].first);
      out.files[i].members_given = true;
    }
    return true;
  } catch (const std::exception&) {
    // Not JSON, or too deep: the general way reports it in its own words.
    return false;
  }
}

}  // namespace korvane::app
