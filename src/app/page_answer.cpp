#include "app/page_answer.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/answer_parts.hpp"
#include "app/api.hpp"
#include "app/bridge.hpp"
#include "app/json_codec.hpp"

namespace korvane::app {
namespace {

using detail::append_number;
using detail::guarded;

// Whether `target` is `path` with its last part `old` replaced by `new_name`. The part must begin
// the path or follow an ASCII separator, so that the page, splitting its own texts at the same
// place, splits them at a character and not inside one.
bool target_follows(std::string_view path, std::string_view old, std::string_view new_name,
                    std::string_view target) {
  if (path.size() < old.size() || path.substr(path.size() - old.size()) != old) return false;
  const std::string_view head = path.substr(0, path.size() - old.size());
  if (!head.empty() && head.back() != '/' && head.back() != '\\') return false;
  return target.size() == head.size() + new_name.size() && target.starts_with(head) &&
         target.substr(head.size()) == new_name;
}

}  // namespace

void write_page_listing(const listing::Listing& listing, std::string& out, text::NameForm form) {
  if (!listing.success) {
    write_listing(listing, out, form);
    return;
  }
  std::size_t size = out.size() + 64;  // sized once, as in write_listing
  for (const listing::FileRecord& f : listing.files) size += f.name.size() + 24;
  out.reserve(size);
  out += '[';
  if (listing.folder)
    append_json_string(*listing.folder, out, form);
  else
    out += "null";
  // The folders, each once, in the order they first come; a listing's records come folder by
  // folder, so the last one is nearly always the one asked again.
  std::vector<std::string_view> dirs;
  std::vector<std::size_t> dir_of;
  dir_of.reserve(listing.files.size());
  {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const listing::FileRecord& f : listing.files) {
      if (!dirs.empty() && dirs.back() == f.dir) {
        dir_of.push_back(dirs.size() - 1);
        continue;
      }
      auto [it, added] = seen.emplace(f.dir, dirs.size());
      if (added) dirs.push_back(f.dir);
      dir_of.push_back(it->second);
    }
  }
  out += ",[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(dirs[i], out, form);
  }
  out += "],[";
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const listing::FileRecord& f = listing.files[i];
    if (i > 0) out += ',';
    append_number(dir_of[i], out);
    out += ',';
    append_json_string(f.name, out, form);
    out += ',';
    append_number(f.size, out);
    out += ',';
    const std::string_view path = f.path;
    const bool joined = path.size() == f.dir.size() + 1 + f.name.size() &&
                        path.starts_with(f.dir) && path.ends_with(f.name);
    if (joined && path[f.dir.size()] == '/')
      out += '0';
    else if (joined && path[f.dir.size()] == '\\')
      out += '1';
    else
      append_json_string(path, out, form);
    out += ',';
    const auto [stem, ext] = listing::split_extension(f.name);
    const std::size_t dot = f.name.rfind('.');
    const bool split = dot != std::string::npos && dot > 0 && dot + 1 < f.name.size();
    const std::string_view name = f.name;
    if (stem.size() + ext.size() == name.size() && name.starts_with(stem) &&
        ext == (split ? name.substr(dot) : std::string_view())) {
      out += '0';
    } else {
      out += '[';
      append_json_string(stem, out, form);
      out += ',';
      append_json_string(ext, out, form);
      out += ']';
    }
  }
  out += "]]";
}

PageListing page_listing(std::string_view op, std::string_view args_json,
                         const Progress& progress) {
  json args;
  try {
    args = parse_json(args_json);
  } catch (const std::exception&) {
    return {dispatch_text(op, args_json, progress), nullptr};
  }
  const bool folder = op == "list_folder" && args.is_array() && !args.empty() && args.size() <= 2;
  const bool files = op == "list_files" && args.is_array() && args.size() == 1;
  if (!folder && !files) return {dispatch_text(op, args_json, progress), nullptr};
  PageListing out;
  guarded(op, [&] {
    const Api api;
    const listing::Listing listing =
        folder ? api.list_folder(args[0], args.size() > 1 ? args[1] : json(false), progress)
               : api.list_files(args[0], progress);
    write_page_listing(listing, out.answer);
    if (!listing.success) return;
    std::string records;
    std::size_t size = 2;
    for (const listing::FileRecord& f : listing.files)
      size += f.name.size() + f.dir.size() + f.path.size() + 32;
    records.reserve(size);
    records += '[';
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
      const listing::FileRecord& f = listing.files[i];
      records += i == 0 ? "{\"name\":" : ",{\"name\":";
      append_json_string(f.name, records);
      records += ",\"dir\":";
      append_json_string(f.dir, records);
      records += ",\"path\":";
      append_json_string(f.path, records);
      records += '}';
    }
    records += ']';
    out.records = std::make_shared<const PageRecords>(records);
  });
  return out;
}

bool write_page_preview(const rename::Preview& preview, std::span<const rename::PreviewInput> files,
                        std::string& out, text::NameForm form, std::size_t rows_per_line) {
  if (!preview.success || preview.rows.size() != files.size()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const rename::PreviewRow& r = preview.rows[i];
    if (r.path != files[i].path || r.old != files[i].name) return false;
  }
  std::size_t size = out.size() + 64;  // sized once: the common row is its new name and two digits
  for (const rename::PreviewRow& r : preview.rows) size += r.new_name.size() + 12;
  out.reserve(size);
  out += '[';
  append_number(preview.changed, out);
  out += ',';
  append_number(preview.conflicts, out);
  out += ',';
  append_number(preview.rows.size(), out);
  out += "]\n";
  bool any_extra = false;
  for (std::size_t i = 0; i < preview.rows.size(); ++i) {
    const rename::PreviewRow& r = preview.rows[i];
    if (i % rows_per_line == 0)
      out += i == 0 ? "[" : "]\n[";
    else
      out += ',';
    if (r.new_name == r.old)
      out += '0';
    else
      append_json_string(r.new_name, out, form);
    out += ',';
    if (target_follows(r.path, r.old, r.new_name, r.target))
      out += '0';
    else
      append_json_string(r.target, out, form);
    out += ',';
    out += static_cast<char>('0' + (r.changed ? 1 : 0) + (r.conflict ? 2 : 0));
    any_extra = any_extra || !r.unfit.empty() || !r.note.empty();
  }
  out += preview.rows.empty() ? "[" : "]\n[";
  if (any_extra) {
    bool first = true;
    for (std::size_t i = 0; i < preview.rows.size(); ++i) {
      const rename::PreviewRow& r = preview.rows[i];
      if (r.unfit.empty() && r.note.empty()) continue;
      out += first ? "[" : ",[";
      first = false;
      append_number(i, out);
      out += ',';
      append_json_string(r.unfit, out, form);
      out += ',';
      append_json_string(r.note, out, form);
      out += ']';
    }
  }
  out += "]";
  return true;
}

PageRecords::PageRecords(std::string_view list_json) {
  text_.reserve(list_json.size() + 7);
  text_ += '[';
  text_ += list_json;
  text_ += ",null]";
}

std::string_view PageRecords::list() const {
  return std::string_view(text_).substr(1, text_.size() - 7);
}

std::span<const rename::PreviewInput> PageRecords::files() const {
  return plain_ ? std::span<const rename::PreviewInput>(request_.files)
                : std::span<const rename::PreviewInput>();
}

std::string PageRecords::preview(std::string_view rules_json, const Progress& progress) const {
  return preview_rows(rules_json, progress).answer;
}

PagePreview PageRecords::preview_rows(std::string_view rules_json, const Progress& progress) const {
  // The records are read once. Records that carry details are read with each preview's rules
  // (which details they read decides what is kept), so they go the whole way each time.
  // The page decodes the compact answer with each record's own path and name, so every record
  // must have a name (a missing one is viewed as no text at all, an empty one is a text).
  std::call_once(read_, [&] {
    plain_ = read_preview_request(text_, request_) &&
             std::all_of(
                 request_.files.begin(), request_.files.end(), [](const rename::PreviewInput& f) {
                   return f.name.data() != nullptr && f.details == nullptr && !f.members_given;
                 });
  });
  std::string whole;
  const auto general = [&] {
    whole.reserve(text_.size() + rules_json.size());
    whole += '[';
    whole += list();
    whole += ',';
    whole += rules_json;
    whole += ']';
    PagePreview out;
    out.answer = dispatch_text("preview_rename", whole, progress);
    return out;
  };
  if (!plain_) return general();
  // The rules are read as the whole request's would be, in a list beside the records.
  PreviewRequest rules;
  whole.reserve(rules_json.size() + 5);
  whole += "[[],";
  whole += rules_json;
  whole += ']';
  if (!read_preview_request(whole, rules)) {
    whole.clear();
    return general();
  }
  PagePreview out;
  guarded("preview_rename", [&] {
    rename::Preview preview = Api().preview_rename(request_.files, rules.rules, progress);
    if (!write_page_preview(preview, request_.files, out.answer)) {
      out.answer.clear();
      write_preview(preview, out.answer);
      return;
    }
    // The rows as the page reads them from the answer: their new names, taken from the preview
    // that is let go here.
    out.compact = true;
    out.new_names.reserve(preview.rows.size());
    out.unfit.reserve(preview.rows.size());
    for (rename::PreviewRow& r : preview.rows) {
      out.unfit.push_back(!r.unfit.empty());
      out.new_names.push_back(std::move(r.new_name));
    }
  });
  return out;
}

namespace {

constexpr const char* kRowsRefused =
    "Uygulanacak satırlar okunamadı; hiçbir dosyanın adı değişmedi.";

// The number at the start of `text`, taken off it: digits only, no sign, no leading zero.
std::optional<std::size_t> take_number(std::string_view& text) {
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  const std::size_t length = static_cast<std::size_t>(end - text.data());
  if (error != std::errc() || length == 0 || (length > 1 && text[0] == '0')) return std::nullopt;
  text.remove_prefix(length);
  return n;
}

}  // namespace

std::optional<std::vector<std::size_t>> read_rows(std::string_view rows, std::size_t size) {
  std::vector<std::size_t> out;
  // Each range begins past the one before, so that no row is named twice or out of order.
  std::size_t next = 0;
  while (!rows.empty()) {
    if (!out.empty()) {
      if (rows[0] != ',') return std::nullopt;
      rows.remove_prefix(1);
    }
    const std::optional<std::size_t> from = take_number(rows);
    if (!from) return std::nullopt;
    std::size_t to = *from;
    if (!rows.empty() && rows[0] == '-') {
      rows.remove_prefix(1);
      const std::optional<std::size_t> end = take_number(rows);
      if (!end || *end < *from) return std::nullopt;
      to = *end;
    }
    if (*from < next || to >= size) return std::nullopt;
    for (std::size_t i = *from; i <= to; ++i) out.push_back(i);
    next = to + 1;
  }
  return out;
}

KeptPreview::KeptPreview(std::shared_ptr<const PageRecords> records, PagePreview&& preview)
    : records_(std::move(records)),
      new_names_(std::move(preview.new_names)),
      unfit_(std::move(preview.unfit)) {
  // Rows that do not answer the records one for one are never kept: such a preview is not one.
  if (!preview.compact || records_->files().size() != new_names_.size() ||
      unfit_.size() != new_names_.size())
    throw std::logic_error("KeptPreview of a preview that is not compact");
}

std::string KeptPreview::apply(std::string_view rows, const Progress& progress) const {
  return guarded("apply_rename", [&] {
    const std::optional<std::vector<std::size_t>> chosen = read_rows(rows, size());
    if (!chosen) throw CallFailed(kRowsRefused);
    const std::span<const rename::PreviewInput> files = records_->files();
    std::vector<rename::RenameItem> items;
    items.reserve(chosen->size());
    for (const std::size_t i : *chosen) {
      if (unfit_[i])
        throw CallFailed("Yeni adı olmayan bir satır uygulanamaz (satır " + std::to_string(i) +
                         "); hiçbir dosyanın adı değişmedi.");
      items.push_back({files[i].path, new_names_[i]});
    }
    return dump_json(Api().apply_rename(items, progress));
  });
}

}  // namespace korvane::app
