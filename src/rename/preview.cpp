#include "rename/preview.hpp"

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "details/details.hpp"
#include "fs/folder_index.hpp"
#include "fs/parallel.hpp"
#include "listing/path.hpp"
#include "path/join.hpp"
#include "rules/rules.hpp"
#include "text/text.hpp"

namespace korvane::rename {

static_assert(unsigned{rules::kFileTimes} == details::file_times &&
                  unsigned{rules::kPhoto} == details::photo &&
                  unsigned{rules::kMusic} == details::music,
              "the rules name the details by the details' own groups");

namespace {

// Appends a member without the lookup that operator[] does: the keys of a row are fixed and
// distinct, and this runs six times for every row of a 100,000-row preview.
void put(json& object, const char* key, json value) {
  object.get_ref<json::object_t&>().emplace_back(key, std::move(value));
}

const json* member(const json& item, const char* key) {
  const auto it = item.find(key);
  return it == item.end() ? nullptr : &*it;
}

json failure(const std::string& message) {
  json result = json::object();
  put(result, "success", false);
  put(result, "error", message);
  return result;
}

// The most a directory entry's name takes on the usual file systems (255 bytes on Linux, 255
// UTF-16 units on Windows), as the rename holds new names to it.
constexpr std::size_t kNameMax = 255;

// Why a row whose new name passed the computation's bound is unfit, in the words the page uses
// for a new name that is too long.
const std::string& unwritable_text() {
  static const std::string text =
      "Klasöre yazılamıyor (izin yok ya da salt okunur): bu dosya yeniden adlandırılamaz.";
  return text;
}

std::string too_long_text() {
  return "Yeni ad çok uzun: " + std::to_string(rules::kNameBound) + " bayttan fazla, en çok " +
         std::to_string(kNameMax) + ".";
}

// Whether the existing `target` (whose status is `held`) is the row's own file, whose path is
// `path` (`own_path` normalised) and differs from the target. The device and file number decide
// first: equal canonical forms always name one file, so a target held by a file other than the
// item's (the usual case of a conflict) is settled by one status of the item's path, and only
// targets that are the very same file (a change of letter case on a file system that ignores it,
// a hard link) are resolved and compared in full.
//
// A change of letter case alone on a file system that ignores letter case but gives every
// spelling its own file number (exFAT through FUSE) is told by the directory itself: when no entry
// is spelled exactly like the target, the target can only be the item's own file. Each folder is
// read for that once per preview, however many such rows it holds.
bool own_file(const std::string& target, const std::string& own_path, const fs::Status& held,
              const std::string& path, fs::FileSystem& fs, fs::FolderIndex& folders) {
  if (text::lower_key(target) == text::lower_key(own_path) &&
      !folders.spelled(listing::parent(target), listing::last_component(target)))
    return true;
  const fs::Status own = fs.status(path);
  if (own.kind == fs::Kind::missing) return false;
  if (own.device != held.device || own.file_number != held.file_number) return false;
  return fs::same_file(fs, target, path);
}

// Whether a new name is a single entry of the row's folder, which the folder's entries can answer
// for: not empty, no "." or "..", no separator.
bool one_entry(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Searched for whole (memchr), not byte by byte: it runs twice for every row.
  if (name.find('/') != std::string_view::npos) return false;
  return path::native_style != path::PathStyle::windows ||
         name.find('\\') == std::string_view::npos;
}

// The set of conflict keys, each the whole target lower-cased. A key is held as two parts: the
// target up to its last separator, lower-cased once per run of rows of one folder and known by a
// number, and the lower-cased rest. Lower-casing never carries across a separator (neither "/"
// nor "\\" is cased or ignorable by case, so a final sigma is judged alike on both sides), and no
// character becomes a separator, so two targets have one key exactly when both parts are equal;
// the names alone, short, are what the set hashes and holds.
//
// The names are held end to end in one text, and the set is a table of their places, open
// addressing with a part of each hash beside the place: a row costs no allocation of its own, a
// lookup mostly one read of the table, and the set is let go at once (a node and a text per row
// took a tenth of a 10,000-row preview to make and as long again to free).
class ConflictKeys {
 public:
  explicit ConflictKeys(std::size_t rows) {
    std::size_t size = 16;
    while (size / 2 < rows) size *= 2;  // at most half full
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    entries_.reserve(rows);
  }

  // Whether `target` is the first of its key.
  bool first(const std::string& target) {
    const std::size_t cut = last_separator(target);
    const std::string_view head(target.data(), cut);
    if (!has_head_ || head != head_) {
      head_.assign(head);
      has_head_ = true;
      head_id_ = heads_.emplace(text::lower_key(head), heads_.size()).first->second;
    }
    const std::size_t at = names_.size();
    append_name_key(std::string_view(target).substr(cut), names_);
    const std::string_view name(names_.data() + at, names_.size() - at);
    const std::size_t hash =
        std::hash<std::string_view>{}(name) ^ (head_id_ * 0x9E3779B97F4A7C15ULL);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.entry == kFree) {
        slot = {static_cast<std::uint32_t>(entries_.size()), tag};
        entries_.push_back({at, name.size(), head_id_});
        return true;
      }
      if (slot.tag != tag) continue;
      const Entry& e = entries_[slot.entry];
      if (e.head == head_id_ && e.size == name.size() &&
          std::memcmp(names_.data() + e.offset, name.data(), name.size()) == 0) {
        names_.resize(at);  // held already
        return false;
      }
    }
  }

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    std::uint32_t entry = kFree;  // in entries_
    std::uint32_t tag = 0;        // the high half of the key's hash
  };
  struct Entry {
    std::size_t offset;  // in names_
    std::size_t size;
    std::size_t head;
  };
  // text::lower_key(name) appended to `out`; for a name all of ASCII that is the name with A-Z
  // lowered, made so here in one pass the compiler can widen (it runs for every row), any other
  // name the general way.
  static void append_name_key(std::string_view name, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + name.size());
    char* key = out.data() + at;
    unsigned char high = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      high |= c;
      key[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (high >= 0x80) {
      out.resize(at);
      out += text::lower_key(name);
    }
  }
  // The length of the head: up to and including the last separator, 0 without one.
  static std::size_t last_separator(std::string_view target) {
    const std::size_t at = path::native_style == path::PathStyle::windows
                               ? target.find_last_of("/\\")
                               : target.find_last_of('/');
    return at == std::string_view::npos ? 0 : at + 1;
  }
  std::unordered_map<std::string, std::size_t> heads_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<Entry> entries_;
  std::string names_;  // the names' keys, end to end
  std::string head_;
  bool has_head_ = false;
  std::size_t head_id_ = 0;
};

// The rows of a preview from a source of records. The source says how a record is read and how a
// malformed one fails; the failures come in the order in which the rows meet them, so a record
// read from JSON values and one read from text fail alike.
template <class Source>
Preview compute(const Source& source, std::size_t total, const json& rules, fs::FileSystem& fs,
                const Progress& progress) {
  Preview out;
  try {
    if (total == 0) return out;
    out.rows.reserve(total);
    rules::Rules compiled(rules);
    const rules::Needs needs = compiled.needs();

    // 0. Details the rules use and the records do not bring: read from the files, several at a
    // time, before the names (a record that fails to be read stops the gathering; its failure
    // comes in its turn below).
    std::vector<json> read;
    std::vector<std::size_t> read_at(needs.detail_groups != 0 ? total : 0, SIZE_MAX);
    if (needs.detail_groups != 0) {
      std::vector<std::string_view> paths;
      for (std::size_t i = 0; i < total; ++i) {
        try {
          const json* d = source.details(i);
          if ((d != nullptr && d->is_object()) || source.brings_members(i)) continue;
          read_at[i] = paths.size();
          paths.push_back(source.path(i));
        } catch (...) {
          break;
        }
      }
      read = details::read_many(paths, needs.detail_groups, progress);
    }
    auto details_of = [&](std::size_t i) -> const json* {
      if (needs.detail_groups == 0) return nullptr;
      if (read_at[i] != SIZE_MAX) return &read[read_at[i]];
      return source.details(i);
    };
    // Numbering per folder: how many rows of each folder came before.
    std::unordered_map<std::string, std::uint64_t> per_folder;

    // 1. The new names and targets, in order. A later row whose target's key an earlier row took
    // is a conflict whatever the disk holds. A failure ends the rows there; the targets of the
    // rows before it are still read below, since a failure among them would have come first.
    ConflictKeys used(total);
    std::vector<char> taken;
    taken.reserve(total);
    // The folder of each row's target, as the folders' index knows it.
    fs::FolderIndex folders(fs);
    std::vector<std::size_t> folder_of;
    folder_of.reserve(total);
    std::vector<std::string> folder_paths;  // by the index's id
    // Rows of one listing share their folder: it is normalised once per run of equal texts.
    std::string_view last_dir;
    std::string last_dir_normalised;
    std::size_t rows = total;
    std::exception_ptr stopped;
    for (std::size_t i = 0; i < total; ++i) {
      try {
        const std::string_view path = source.path(i);
        std::string new_name;
        std::string note;
        bool too_long = false;
        try {
          rules::FileFacts facts{details_of(i), i};
          if (facts.details == nullptr && needs.detail_groups != 0) source.members(i, facts);
          if (needs.per_folder)
            facts.number_index = per_folder[listing::normalise(source.dir(i))]++;
          new_name = source.apply(compiled, i, facts, note);
        } catch (const rules::NameTooLong&) {
          too_long = true;
        }
        if (too_long) {
          // That name's verdict alone: the row is unfit, the others go on. Its folder is still
          // read, so that a malformed record fails here as in any other row.
          (void)source.dir(i);
          out.rows.push_back({path, source.name(i), {}, {}, true, false, too_long_text(), {}});
          taken.push_back(0);
          folder_of.push_back(0);
        } else {
          const std::string_view old_name = source.name(i);
          const std::string_view dir = source.dir(i);
          std::string target;
          if (!dir.empty()) {
            if (dir != last_dir || last_dir_normalised.empty()) {
              last_dir = dir;
              last_dir_normalised = listing::normalise(dir);
            }
            target = listing::join_normalised(last_dir_normalised, new_name);
          } else {
            target = new_name;
          }
          const bool first = used.first(target);
          taken.push_back(first ? 0 : 1);
          const std::string_view folder =
              dir.empty() ? std::string_view(".") : std::string_view(last_dir_normalised);
          folder_of.push_back(folders.add(folder, first && one_entry(new_name)));
          if (folder_paths.size() <= folder_of.back()) folder_paths.resize(folder_of.back() + 1);
          if (folder_paths[folder_of.back()].empty()) folder_paths[folder_of.back()] = folder;
          const bool is_changed = new_name != old_name;
          out.rows.push_back({path,
                              old_name,
                              std::move(new_name),
                              std::move(target),
                              is_changed,
                              false,
                              {},
                              std::move(note)});
        }
      } catch (...) {
        rows = i;
        stopped = std::current_exception();
        break;
      }
      if (progress && (i % 1024 == 0)) progress("preview", i / 2, total);
    }

    // A folder the program may not write to (its permissions, a read-only disk) refuses every
    // rename in it: said in the preview, once a folder, rather than after the user confirmed.
    {
      std::vector<signed char> writable(folder_paths.size(), -1);
      for (std::size_t i = 0; i < rows; ++i) {
        PreviewRow& row = out.rows[i];
        if (!row.changed || !row.unfit.empty()) continue;
        signed char& w = writable[folder_of[i]];
        if (w < 0) w = fs.may_write(folder_paths[folder_of[i]]) ? 1 : 0;
        if (w == 0)
          row.note = row.note.empty() ? unwritable_text() : row.note + " " + unwritable_text();
      }
    }

    // 2. What the disk holds at each target: a status per row, several at once where the file
    // system allows (they are most of a preview's time), or, where the file system says it pays,
    // one read of each folder that answers the absent names (fs/folder_index.hpp).
    folders.read();
    const std::optional<fs::ItemFailure> failed = fs::for_each_item(
        rows, fs.concurrent_status(),
        [&](std::size_t i) {
          PreviewRow& row = out.rows[i];
          if (!row.unfit.empty()) return;
          if (taken[i]) {
            row.conflict = true;
            return;
          }
          const bool entry = one_entry(row.new_name);
          const std::size_t folder = folder_of[i];
          if (row.target == row.path) {
            // The row's own file whatever the disk holds; a status is still read where it could
            // fail, as a failure of it fails the preview.
            if (!entry || !folders.reachable(folder)) (void)fs.status(row.target);
            row.conflict = false;
            return;
          }
          if (entry && folders.absent(folder, row.new_name)) {
            row.conflict = false;
            return;
          }
          const std::string path(row.path);
          std::string own_path;
          if (entry && folders.unspelled(folder, row.new_name)) {
            // A change of letter case alone to a spelling no entry has: where the file system
            // tells case apart the target is free, where it does not it is the row's own file
            // (own_file below); no conflict either way, and no status to read (under Wine each
            // would scan the folder for the other spelling).
            own_path = listing::normalise(path);
            if (row.target == own_path ||
                text::lower_key(row.target) == text::lower_key(own_path)) {
              row.conflict = false;
              return;
            }
          }
          const fs::Status held = fs.status(row.target);
          if (held.kind == fs::Kind::missing) {
            row.conflict = false;
            return;
          }
          if (own_path.empty()) own_path = listing::normalise(path);
          row.conflict =
              row.target != own_path && !own_file(row.target, own_path, held, path, fs, folders);
        },
        [&](std::size_t done) {
          if (progress) progress("preview", (total + done) / 2, total);
        });
    if (failed) std::rethrow_exception(failed->error);
    if (stopped) std::rethrow_exception(stopped);
    for (const PreviewRow& row : out.rows) {
      out.changed += row.changed ? 1 : 0;
      out.conflicts += row.conflict ? 1 : 0;
    }
  } catch (const std::exception& e) {
    out = Preview{};
    out.success = false;
    out.error = e.what();
  }
  return out;
}

// Records as the page's JSON values: each one is checked as its row is computed.
class JsonSource {
 public:
  explicit JsonSource(const json& files) : files_(files) {}

  std::string_view path(std::size_t i) const {
    const json& item = files_[i];
    if (!item.is_object())
      throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                               ". öğesi bir nesne değil.");
    const json* path = member(item, "path");
    if (path == nullptr) throw std::runtime_error("'path'");
    if (!path->is_string())
      throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                               ". öğesinde 'path' bir metin değil.");
    return path->get_ref<const std::string&>();
  }

  std::string apply(rules::Rules& rules, std::size_t i, const rules::FileFacts& facts,
                    std::string& note) const {
    const json* name = member(files_[i], "name");
    if (name == nullptr) return rules.apply_text({}, i, facts, note);
    if (!name->is_string()) return rules.apply(*name, i);  // fails with the name's own message
    return rules.apply_text(name->get_ref<const std::string&>(), i, facts, note);
  }

  const json* details(std::size_t i) const {
    return files_[i].is_object() ? member(files_[i], "details") : nullptr;
  }
  bool brings_members(std::size_t) const { return false; }
  void members(std::size_t, rules::FileFacts&) const {}

  // Known to be text once apply() has passed.
  std::string_view name(std::size_t i) const {
    const json* name = member(files_[i], "name");
    return name != nullptr ? std::string_view(name->get_ref<const std::string&>())
                           : std::string_view();
  }

  std::string_view dir(std::size_t i) const {
    const json* dir = member(files_[i], "dir");
    if (dir != nullptr && !dir->is_null() && !dir->is_string())
      throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                               ". öğesinde 'dir' bir metin değil.");
    return dir != nullptr && dir->is_string() ? std::string_view(dir->get_ref<const std::string&>())
                                              : std::string_view();
  }

 private:
  const json& files_;
};

// Records already read and checked.
class InputSource {
 public:
  explicit InputSource(std::span<const PreviewInput> files) : files_(files) {}
  std::string_view path(std::size_t i) const { return files_[i].path; }
  std::string apply(rules::Rules& rules, std::size_t i, const rules::FileFacts& facts,
                    std::string& note) const {
    return rules.apply_text(files_[i].name, i, facts, note);
  }
  const json* details(std::size_t i) const { return files_[i].details; }
  bool brings_members(std::size_t i) const { return files_[i].members_given; }
  void members(std::size_t i, rules::FileFacts& facts) const {
    facts.members = files_[i].members;
    facts.members_given = files_[i].members_given;
  }
  std::string_view name(std::size_t i) const { return files_[i].name; }
  std::string_view dir(std::size_t i) const { return files_[i].dir; }

 private:
  std::span<const PreviewInput> files_;
};

}  // namespace

json to_json(const Preview& preview) {
  if (!preview.success) return failure(preview.error);
  json rows = json::array();
  rows.get_ref<json::array_t&>().reserve(preview.rows.size());
  for (const PreviewRow& r : preview.rows) {
    json row = json::object();
    row.get_ref<json::object_t&>().reserve(6u + (r.unfit.empty() ? 0u : 1u) +
                                           (r.note.empty() ? 0u : 1u));
    put(row, "path", std::string(r.path));
    put(row, "old", std::string(r.old));
    put(row, "new", r.new_name);
    put(row, "changed", r.changed);
    put(row, "conflict", r.conflict);
    put(row, "target", r.target);
    if (!r.unfit.empty()) put(row, "unfit", r.unfit);
    if (!r.note.empty()) put(row, "note", r.note);
    rows.push_back(std::move(row));
  }
  json result = json::object();
  // Sized first: growing an object copies its members (their keys are const), and one of them is
  // the whole list of rows.
  result.get_ref<json::object_t&>().reserve(4);
  put(result, "success", true);
  put(result, "results", std::move(rows));
  put(result, "changed", preview.changed);
  put(result, "conflicts", preview.conflicts);
  return result;
}

Preview compute_preview(std::span<const PreviewInput> files, const json& rules, fs::FileSystem& fs,
                        const Progress& progress) {
  return compute(InputSource(files), files.size(), rules, fs, progress);
}

Preview compute_preview(const json& files, const json& rules, fs::FileSystem& fs,
                        const Progress& progress) {
  if (!files.is_null() && !files.is_array()) {
    Preview out;
    out.success = false;
    out.error = "Dosya listesi bir liste olmalı.";
    return out;
  }
  const std::size_t total = files.is_array() ? files.size() : 0;
  return compute(JsonSource(files), total, rules, fs, progress);
}

json preview_rename(const json& files, const json& rules, fs::FileSystem& fs,
                    const Progress& progress) {
  return to_json(compute_preview(files, rules, fs, progress));
}

}  // namespace korvane::rename
