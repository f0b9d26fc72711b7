// The two-phase rename.
//
// Phase 1 parks every file that is to change under ".__kv_<position>__<old name>" in its own
// directory; phase 2 places each parked file under its new name, or puts it back under its old
// name when the new name is held. Every move is a rename that never replaces an existing entry, so
// at any instant each file of the batch is under its old, its new or its temporary name, and the
// temporary name says which old name it came from. That is what makes a killed run recoverable
// without a journal.
//
// A name too long to take the prefix (past about 246 bytes) cannot say its whole old name, and no
// shorter form could. Such a file is parked under the prefix and as much of its old name as fits,
// and the whole old name is kept on disk first, where the recovery finds it without a journal: as
// the one entry (an empty folder) of a folder ".__kv_<position>__" (nothing after the "__") in
// the same directory. That folder goes again once the file is placed or put back. The page's
// recovery sees the parked file like any other and asks for the shortened old name that the
// temporary name shows; the run then finds the folder of that position holding a name that begins
// so, and gives the file the whole name. A kill can leave such a folder behind without its file
// (just made, or not yet removed): it holds no data.
//
// Every move is made relative to a handle of its directory, opened once, when the run first
// meets that directory: a folder replaced by a link between the phases does not redirect the run,
// and directories deeper than the system's limit on the length of a path are renamed in too.
//
// A put-back refused because an earlier placement of this run took that old name moves that
// placement back first, as far along the chain as needed, so that every file ends under its old or
// its new name; the run then ends with an `error` that says so. A run that stops early (a malformed
// item, a refused rename, an existence test that cannot be answered) puts every parked file back
// under its old name, the last parked first, before it answers. A file whose old name has been
// taken meanwhile stays under its temporary name, never replacing the holder, and an error text
// names that temporary name so the page can show it.
#include "rename/apply.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "listing/path.hpp"
#ifdef _WIN32
#include "text/names.hpp"
#endif

namespace korvane::rename {
namespace {

using listing::join;
using listing::last_component;
using listing::normalise;
using listing::parent;

constexpr std::string_view temp_prefix = ".__kv_";
constexpr std::string_view temp_infix = "__";

// The longest directory entry name the usual file systems take: 255 bytes on Linux (ext4, xfs,
// btrfs, tmpfs), 255 UTF-16 units on Windows (NTFS). A file system with a lower limit refuses the
// rename itself, and the run then ends and recovers like any refused rename.
constexpr std::size_t name_max = 255;

constexpr std::size_t none = static_cast<std::size_t>(-1);

std::size_t name_units(std::string_view name) {
#ifdef _WIN32
  // UTF-16 units, counted by the one conversion the file system uses for the name.
  return text::name_to_utf16(name, text::NameForm::wtf8).size();
#else
  return name.size();
#endif
}

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

bool has_separator_or_nul(std::string_view name) {
  for (char c : name) {
    if (c == '/' || c == '\0') return true;
#ifdef _WIN32
    if (c == '\\') return true;
#endif
  }
  return false;
}

// An unexpected failure: ends the run, and recovery follows.
struct Stop {
  std::string text;
};

[[noreturn]] void stop(std::string text) {
  throw Stop{std::move(text)};
}

std::string position_text(std::size_t position) {
  return " (sıra " + std::to_string(position) + ")";
}

// One item with both keys read and its path split.
struct Item {
  const nlohmann::ordered_json* new_value = nullptr;
  std::string path;  // normalised
  std::string dir;
  std::string old_name;
};

// Reads `path` and `new` (both before anything else) and splits the path. Throws Stop for an item
// that is not an object, lacks a key or has a `path` that is not text.
Item read_item(const json& element, std::size_t position) {
  if (!element.is_object()) stop("Öğe bir nesne değil" + position_text(position) + ".");
  auto path_it = element.find("path");
  if (path_it == element.end()) stop("'path'");
  auto new_it = element.find("new");
  if (new_it == element.end()) stop("'new'");
  if (!path_it->is_string()) stop("'path' bir metin değil" + position_text(position) + ".");
  Item item;
  item.new_value = &*new_it;
  item.path = normalise(path_it->get_ref<const std::string&>());
  item.dir = parent(item.path);
  item.old_name = last_component(item.path);
  return item;
}

std::string temp_name_for(std::size_t position, std::string_view old_name) {
  std::string name;
  name.reserve(temp_prefix.size() + 20 + temp_infix.size() + old_name.size());
  name.append(temp_prefix).append(std::to_string(position)).append(temp_infix).append(old_name);
  return name;
}

// The temporary name of `old_name` at `position`, shortened to the limit where it would pass it
// (cut between characters, so that it stays readable); `whole` tells whether it is not.
std::string fitting_temp_name(std::size_t position, std::string_view old_name, bool& whole) {
  const std::size_t room = name_max - (temp_prefix.size() + digits(position) + temp_infix.size());
  whole = name_units(old_name) <= room;
  if (whole) return temp_name_for(position, old_name);
  std::size_t cut = 0, units = 0;
  while (cut < old_name.size()) {
    std::size_t next = cut + 1;
    while (next < old_name.size() && (static_cast<unsigned char>(old_name[next]) & 0xC0) == 0x80)
      ++next;
    const std::size_t u = name_units(old_name.substr(cut, next - cut));
    if (units + u > room) break;
    units += u;
    cut = next;
  }
  return temp_name_for(position, old_name.substr(0, cut));
}

// For a temporary name ".__kv_<N>__<rest>": the folder ".__kv_<N>__" that keeps the whole old
// name of a long one, with `rest` set; "" for a name of another form.
std::string marker_of(std::string_view name, std::string_view& rest) {
  if (name.substr(0, temp_prefix.size()) != temp_prefix) return {};
  std::size_t i = temp_prefix.size();
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == temp_prefix.size() || name.substr(i, temp_infix.size()) != temp_infix) return {};
  i += temp_infix.size();
  if (i >= name.size()) return {};
  rest = name.substr(i);
  return std::string(name.substr(0, i));
}

// Why a file that exists and is to change cannot be placed, or "" when it can. Checked before the
// file moves: a `new` with a separator would move the file into another directory, one with a NUL
// would be cut short by the system, and a name past the limit is refused by it.
std::string refusal(const std::string& old_name, const std::string& new_name,
                    std::size_t position) {
  if (has_separator_or_nul(new_name))
    return "Yeni ad kabul edilmedi: " + old_name +
           " için verilen ad klasör ayırıcısı ya da NUL karakteri içeriyor" +
           position_text(position) + ".";
  if (name_units(new_name) > name_max)
    return "Yeni ad kabul edilmedi: " + old_name + " için verilen ad çok uzun (" +
           std::to_string(name_units(new_name)) + ", en çok " + std::to_string(name_max) + ")" +
           position_text(position) + ".";
  return {};
}

// The outcomes of opening an item's directory that mean its file cannot exist.
bool means_missing(int code) {
  return code == ENOENT || code == ENOTDIR || code == ELOOP || code == ENAMETOOLONG ||
         code == EINVAL || code == EILSEQ;
}

struct Parked {
  std::size_t folder;  // index into Run::folders_
  std::size_t position;
  std::string old_name;  // the name it goes back to
  std::string new_name;
  std::string temp_name;  // the name it lies under while parked; old_name for one found parked
  std::string marker;     // the folder that keeps a long old name, or ""
  std::string record;     // the whole name kept in it
  enum class State { parked, placed, returned } state = State::parked;
};

class Run {
 public:
  Run(fs::FileSystem& fs, const Progress& progress) : fs_(fs), progress_(progress) {}

  json execute(const json& items) {
    if (items.is_null()) return finished();
    if (!items.is_array()) return failed("Öğeler bir liste olmalı.");
    try {
      vet(items);
      park_all(items);
      place_all();
    } catch (const Stop& s) {
      return recover_and_fail(s.text);
    } catch (const std::exception& e) {
      return recover_and_fail(e.what());
    }
    if (!moved_back_.empty()) return failed(chain_text());
    return finished();
  }

 private:
  struct Folder {
    std::string path;
    std::unique_ptr<fs::Directory> handle;  // null: the directory does not exist
  };

  // The handle of the directory `dir`, opened the first time the run meets it; `none` when no
  // such directory exists (its files are then missing). A refusal to open it is an existence test
  // that cannot be answered, and ends the run.
  std::size_t folder_for(const std::string& dir) {
    if (last_folder_ != none && folders_[last_folder_].path == dir) return last_folder_;
    auto it = folder_index_.find(dir);
    if (it == folder_index_.end()) {
      Folder f{dir, nullptr};
      try {
        f.handle = fs_.open_to_rename(dir);
      } catch (const fs::FsError& e) {
        if (!means_missing(e.code())) throw;
      }
      folders_.push_back(std::move(f));
      it = folder_index_.emplace(dir, folders_.size() - 1).first;
    }
    last_folder_ = it->second;
    return folders_[last_folder_].handle ? last_folder_ : none;
  }

  fs::Directory& dir_of(const Parked& p) { return *folders_[p.folder].handle; }

  // The existence test, relative to the directory: "" names the directory itself.
  static bool exists_in(fs::Directory& dir, const std::string& name) {
    return dir.status(name.empty() ? std::string(".") : name).kind != fs::Kind::missing;
  }

  // Whether the item names an existing file; its folder is then `folder`.
  bool present(const Item& item, std::size_t& folder) {
    folder = folder_for(item.dir);
    return folder != none && exists_in(*folders_[folder].handle, item.old_name);
  }

  // Looks, before anything moves, for a file that is to change and whose new name would be
  // refused, so that such a batch fails with every file where it was. Stops quietly at the first
  // malformed item: phase 1 reports that one in its turn. Only items with a refusal cost an
  // existence test here.
  void vet(const json& items) {
    for (std::size_t position = 0; position < items.size(); ++position) {
      const json& element = items[position];
      if (!element.is_object()) return;
      auto path_it = element.find("path");
      auto new_it = element.find("new");
      if (path_it == element.end() || new_it == element.end() || !path_it->is_string()) return;
      if (!new_it->is_string()) continue;
      const std::string& new_name = new_it->get_ref<const std::string&>();
      if (!has_separator_or_nul(new_name) && name_units(new_name) <= name_max) continue;
      Item item = read_item(element, position);
      if (item.old_name == new_name) continue;
      std::size_t folder;
      if (present(item, folder)) stop(refusal(item.old_name, new_name, position));
    }
  }

  void park_all(const json& items) {
    const std::size_t total = items.size();
    report("park", 0, total);
    for (std::size_t position = 0; position < total; ++position) {
      Item item = read_item(items[position], position);
      std::size_t folder;
      if (!present(item, folder)) {
        errors_.push_back("Bulunamadı: " + item.old_name);
      } else {
        if (!item.new_value->is_string())
          stop("'new' bir metin değil" + position_text(position) + ".");
        const std::string& new_name = item.new_value->get_ref<const std::string&>();
        if (item.old_name != new_name && !found_parked(item, folder, new_name, position))
          park(item, folder, new_name, position);
      }
      if ((position + 1) % progress_stride == 0) report("park", position + 1, total);
    }
    report("park", total, total);
  }

  void park(Item& item, std::size_t folder, const std::string& new_name, std::size_t position) {
    std::string why = refusal(item.old_name, new_name, position);
    if (!why.empty()) stop(std::move(why));
    bool whole = true;
    Parked p;
    p.folder = folder;
    p.position = position;
    p.temp_name = fitting_temp_name(position, item.old_name, whole);
    p.old_name = std::move(item.old_name);
    p.new_name = new_name;
    if (!whole) {
      p.marker = temp_name_for(position, "");
      p.record = p.old_name;
    }
    fs::Directory& dir = dir_of(p);
    // Written down before the move, so that a file once parked is always known to recovery.
    parked_.push_back(std::move(p));
    Parked& entry = parked_.back();
    try {
      if (whole) {
        dir.rename_no_replace(entry.old_name, dir, entry.temp_name);
        return;
      }
      // The whole name first, so that it is on disk before the file lies under the short one.
      dir.make_directory(entry.marker);
      try {
        dir.open(entry.marker)->make_directory(entry.record);
        dir.rename_no_replace(entry.old_name, dir, entry.temp_name);
      } catch (...) {
        clear_marker(entry);
        throw;
      }
    } catch (...) {
      parked_.pop_back();
      throw;
    }
  }

  // An item that asks for a file under a shortened temporary name to be given the old name that
  // name shows (what the page's recovery asks): where the folder of that position keeps a whole
  // name beginning so, the file gets that whole name. It is parked already, so phase 1 leaves it
  // where it is, and put back it stays there.
  bool found_parked(const Item& item, std::size_t folder, const std::string& new_name,
                    std::size_t position) {
    std::string_view shown;
    std::string marker = marker_of(item.old_name, shown);
    if (marker.empty() || shown != new_name) return false;
    fs::Directory& dir = *folders_[folder].handle;
    if (dir.status(marker).kind != fs::Kind::directory || dir.is_link(marker)) return false;
    std::vector<std::string> kept;
    dir.open(marker)->entries([&](const fs::DirEntry& e) {
      if (kept.size() < 2) kept.push_back(e.name);
    });
    if (kept.size() != 1 || kept[0].size() <= shown.size() ||
        kept[0].compare(0, shown.size(), shown) != 0)
      return false;
    std::string why = refusal(item.old_name, kept[0], position);
    if (!why.empty()) stop(std::move(why));
    Parked p;
    p.folder = folder;
    p.position = position;
    p.old_name = item.old_name;
    p.temp_name = item.old_name;
    p.new_name = kept[0];
    p.marker = std::move(marker);
    p.record = kept[0];
    parked_.push_back(std::move(p));
    return true;
  }

  // The folder that kept a long old name goes once its file is under a whole name. One that cannot
  // be removed holds no data, and the run does not fail for it.
  void clear_marker(Parked& p) {
    if (p.marker.empty()) return;
    fs::Directory& dir = dir_of(p);
    try {
      dir.open(p.marker)->remove_directory(p.record);
    } catch (const std::exception&) {
    }
    try {
      dir.remove_directory(p.marker);
    } catch (const std::exception&) {
    }
    p.marker.clear();
  }

  // Puts the parked file of `p` back under its old name; nothing to do for one found parked.
  void move_back(Parked& p) {
    if (p.temp_name == p.old_name) return;
    fs::Directory& dir = dir_of(p);
    dir.rename_no_replace(p.temp_name, dir, p.old_name);
    clear_marker(p);
  }

  void place_all() {
    const std::size_t total = parked_.size();
    report("place", 0, total);
    for (std::size_t k = 0; k < total; ++k) {
      place(k);
      if ((k + 1) % progress_stride == 0) report("place", k + 1, total);
    }
    report("place", total, total);
  }

  void place(std::size_t k) {
    Parked& p = parked_[k];
    fs::Directory& dir = dir_of(p);
    bool held = exists_in(dir, p.new_name);
    if (!held) {
      try {
        dir.rename_no_replace(p.temp_name, dir, p.new_name);
      } catch (const fs::FsError& e) {
        // Taken between the test and the move (another program, a dangling link): held alike.
        if (e.code() != EEXIST) throw;
        held = true;
      }
    }
    if (held) {
      put_back(k);
      errors_.push_back("Çakışma: " + conflict_name(p));
      return;
    }
    p.state = Parked::State::placed;
    ++renamed_;
    if (holders_built_) holders_.emplace(holder_key(p.folder, p.new_name), k);
    clear_marker(p);
  }

  // The parked file of entry k back under its old name. Where an earlier placement of this run
  // holds that name, that placement goes back first (and so on along the chain).
  void put_back(std::size_t k) {
    Parked& p = parked_[k];
    for (;;) {
      try {
        move_back(p);
        break;
      } catch (const fs::FsError& e) {
        if (e.code() != EEXIST || !undo_chain(p.folder, p.old_name)) throw;
      }
    }
    p.state = Parked::State::returned;
  }

  std::string holder_key(std::size_t folder, const std::string& name) const {
    std::string key = std::to_string(folder);
    key.push_back('/');
    key += name;
    return key;
  }

  // The placed entry of this run now under `name` in `folder`, or `none`.
  std::size_t holder(std::size_t folder, const std::string& name) {
    if (!holders_built_) {
      // Built the first time a chain is followed: a run without one pays nothing.
      for (std::size_t i = 0; i < parked_.size(); ++i)
        if (parked_[i].state == Parked::State::placed)
          holders_.emplace(holder_key(parked_[i].folder, parked_[i].new_name), i);
      holders_built_ = true;
    }
    auto it = holders_.find(holder_key(folder, name));
    return it == holders_.end() ? none : it->second;
  }

  // Moves the placements that hold `name` back to their old names, the far end of the chain
  // first, so that each move finds its old name free. False when no placement holds `name`.
  bool undo_chain(std::size_t folder, const std::string& name) {
    std::vector<std::size_t> chain;
    for (std::size_t j = holder(folder, name); j != none && chain.size() <= parked_.size();
         j = holder(folder, parked_[j].old_name))
      chain.push_back(j);
    if (chain.empty()) return false;
    for (std::size_t c = chain.size(); c-- > 0;) {
      Parked& q = parked_[chain[c]];
      fs::Directory& dir = dir_of(q);
      dir.rename_no_replace(q.new_name, dir, q.old_name);
      holders_.erase(holder_key(q.folder, q.new_name));
      q.state = Parked::State::returned;
      --renamed_;
      moved_back_.push_back(q.old_name);
    }
    return true;
  }

  std::string conflict_name(const Parked& p) const {
    const std::string& n = p.new_name;
    if (!n.empty() && n != "." && n != "..") return n;
    return last_component(normalise(join(folders_[p.folder].path, n)));
  }

  std::string chain_text() const {
    std::string names;
    const std::size_t shown = std::min<std::size_t>(moved_back_.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) names.append(i ? ", " : "").append(moved_back_[i]);
    if (moved_back_.size() > shown)
      names.append(" ve ").append(std::to_string(moved_back_.size() - shown)).append(" dosya daha");
    return "Yeni adını alamayan bir dosyanın eski adını bu çalışmada başka bir dosya almıştı; "
           "her dosya eski ya da yeni adında kalsın diye şu dosyalar da eski adlarına geri "
           "alındı: " +
           names + ".";
  }

  // Every parked file not yet placed or put back goes back under its old name, the last parked
  // first: a later entry may lie under an earlier one's temporary name, or be the folder an
  // earlier one lies in. An old name taken by a placement of this run is freed as in phase 2;
  // where another file holds it, the parked file stays and an error text says so.
  json recover_and_fail(const std::string& text) {
    for (std::size_t k = parked_.size(); k-- > 0;) {
      Parked& p = parked_[k];
      if (p.state != Parked::State::parked) continue;
      if (p.temp_name != p.old_name) {  // not a file found parked, which stays where it was
        try {
          put_back(k);
          continue;
        } catch (const std::exception&) {
        }
      }
      errors_.push_back("Geçici adda kaldı: " + p.temp_name);
    }
    parked_.clear();
    return failed(moved_back_.empty() ? text : text + " " + chain_text());
  }

  json finished() const {
    std::string message = std::to_string(renamed_) + " dosya yeniden adlandırıldı.";
    if (!errors_.empty())
      message.append(" ").append(std::to_string(errors_.size())).append(" hata.");
    json result;
    result["success"] = errors_.empty();
    result["renamed"] = renamed_;
    result["errors"] = errors_;
    result["message"] = std::move(message);
    return result;
  }

  json failed(const std::string& text) const {
    json result;
    result["success"] = false;
    result["error"] = text;
    result["renamed"] = renamed_;
    result["errors"] = errors_;
    return result;
  }

  void report(std::string_view stage, std::size_t done, std::size_t total) const {
    if (progress_) progress_(stage, done, total);
  }

  // Progress goes out every this many files and at the start and end of each phase: often enough
  // for a bar, rare enough to cost nothing next to the renames.
  static constexpr std::size_t progress_stride = 256;

  fs::FileSystem& fs_;
  const Progress& progress_;
  std::size_t renamed_ = 0;
  std::vector<std::string> errors_;
  std::vector<Folder> folders_;
  std::unordered_map<std::string, std::size_t> folder_index_;
  std::size_t last_folder_ = none;
  std::vector<Parked> parked_;
  std::unordered_map<std::string, std::size_t> holders_;  // see holder()
  bool holders_built_ = false;
  std::vector<std::string> moved_back_;  // old names of placements moved back by a chain
};

}  // namespace

json apply_rename(const json& items, fs::FileSystem& fs, const Progress& progress) {
  try {
    return Run(fs, progress).execute(items);
  } catch (const std::exception& e) {
    // Only building the answer itself can get here (memory); nothing is parked by then.
    json result;
    result["success"] = false;
    result["error"] = e.what();
    result["renamed"] = 0;
    result["errors"] = json::array();
    return result;
  }
}

}  // namespace korvane::rename
