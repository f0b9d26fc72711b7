#include "rename/preview.hpp"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "listing/path.hpp"
#include "rules/rules.hpp"
#include "text/text.hpp"

namespace korvane::rename {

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

// Whether the existing `target` (whose status is `held`) is the row's own file. A target spelled
// like the item's own path is that file without asking the disk. Otherwise the device and file
// number decide first: equal canonical forms always name one file, so a target held by a file
// other than the item's (the usual case of a conflict) is settled by one status of the item's
// path, and only targets that are the very same file (a change of letter case on a file system
// that ignores it, a hard link) are resolved and compared in full.
//
// A change of letter case alone on a file system that ignores letter case but gives every
// spelling its own file number (exFAT through FUSE) is told by the directory itself: when no entry
// is spelled exactly like the target, the target can only be the item's own file.
bool own_file(const std::string& target, const fs::Status& held, const std::string& path,
              fs::FileSystem& fs) {
  const std::string own_path = listing::normalise(path);
  if (target == own_path) return true;
  if (text::lower_key(target) == text::lower_key(own_path)) {
    const std::string name = listing::last_component(target);
    bool spelled = false;
    fs.list_directory(listing::parent(target), [&](const fs::DirEntry& e) {
      if (e.name == name) spelled = true;
    });
    if (!spelled) return true;
  }
  const fs::Status own = fs.status(path);
  if (own.kind == fs::Kind::missing) return false;
  if (own.device != held.device || own.file_number != held.file_number) return false;
  return fs::same_file(fs, target, path);
}

}  // namespace

json preview_rename(const json& files, const json& rules, fs::FileSystem& fs,
                    const Progress& progress) {
  json rows = json::array();
  std::size_t changed = 0;
  std::size_t conflicts = 0;
  try {
    if (!files.is_null() && !files.is_array())
      throw std::runtime_error("Dosya listesi bir liste olmalı.");
    const std::size_t total = files.is_array() ? files.size() : 0;
    if (total > 0) {
      rows.get_ref<json::array_t&>().reserve(total);
      rules::Rules compiled(rules);
      std::unordered_set<std::string> used;
      // Rows of one listing share their folder: it is normalised once per run of equal texts.
      std::string last_dir, last_dir_normalised;
      used.reserve(total);
      const json empty_name = "";

      for (std::size_t i = 0; i < total; ++i) {
        const json& item = files[i];
        if (!item.is_object())
          throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                                   ". öğesi bir nesne değil.");
        const json* path = member(item, "path");
        if (path == nullptr) throw std::runtime_error("'path'");
        if (!path->is_string())
          throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                                   ". öğesinde 'path' bir metin değil.");
        const json* name = member(item, "name");
        const json& old_name = name != nullptr ? *name : empty_name;
        std::string new_name = compiled.apply(old_name, i);

        const json* dir = member(item, "dir");
        if (dir != nullptr && !dir->is_null() && !dir->is_string())
          throw std::runtime_error("Dosya listesinin " + std::to_string(i + 1) +
                                   ". öğesinde 'dir' bir metin değil.");
        const bool has_dir =
            dir != nullptr && dir->is_string() && !dir->get_ref<const std::string&>().empty();
        std::string target;
        if (has_dir) {
          const std::string& d = dir->get_ref<const std::string&>();
          if (d != last_dir || last_dir_normalised.empty()) {
            last_dir = d;
            last_dir_normalised = listing::normalise(d);
          }
          target = listing::join_normalised(last_dir_normalised, new_name);
        } else {
          target = new_name;
        }

        bool conflict;
        if (!used.insert(text::lower_key(target)).second) {
          // A later row with a key already taken: a conflict whatever the disk holds.
          conflict = true;
        } else {
          const fs::Status held = fs.status(target);
          conflict = held.kind != fs::Kind::missing &&
                     !own_file(target, held, path->get_ref<const std::string&>(), fs);
        }
        const bool is_changed = new_name != old_name.get_ref<const std::string&>();
        changed += is_changed ? 1 : 0;
        conflicts += conflict ? 1 : 0;

        json row = json::object();
        row.get_ref<json::object_t&>().reserve(6);
        put(row, "path", *path);
        put(row, "old", old_name);
        put(row, "new", std::move(new_name));
        put(row, "changed", is_changed);
        put(row, "conflict", conflict);
        put(row, "target", std::move(target));
        rows.push_back(std::move(row));
        if (progress && (i % 1024 == 0)) progress("preview", i, total);
      }
    }
  } catch (const std::exception& e) {
    return failure(e.what());
  }
  json result = json::object();
  // Sized first: growing an object copies its members (their keys are const), and one of them is
  // the whole list of rows.
  result.get_ref<json::object_t&>().reserve(4);
  put(result, "success", true);
  put(result, "results", std::move(rows));
  put(result, "changed", changed);
  put(result, "conflicts", conflicts);
  return result;
}

}  // namespace korvane::rename
