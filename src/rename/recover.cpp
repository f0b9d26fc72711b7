// Recovery from a run record.
//
// Every move of a run, and of a recovery, gives a file of the batch one of its three names (old,
// new, temporary) by a rename that never replaces. So the record alone says where each file can
// be, and its identity says which entry holds it: a name that holds another file (another
// program's, or another entry's) is never taken for this one. The recovery moves only between
// those three names as well, in two phases like the run (every file not yet at its goal and not
// parked is parked; then each parked file goes to its goal, or to its other name when the goal
// is held), and it leaves the record as it is until no file of the batch is under a temporary
// name. A kill at any instant of the recovery therefore leaves a state the same record explains,
// and the recovery can simply be started again, either way.
//
// Which entry holds a name is settled in record order: the first entry whose identity a name
// shows claims it. Two entries can share an identity (one path given twice, or two hard links of
// one file), and only one of them then moved the file.
//
// An identity is compared by its file number alone. The device number of the same disk is not
// kept from one boot or plug-in to the next (a USB disk, an LVM volume, a btrfs subvolume), and a
// name looked up in a folder opened and checked by its own number lives on that folder's disk.
// Some file systems do not keep file numbers across mounts at all (exFAT and FAT, FUSE mounts):
// the record notes the mount such a folder was on, and on another mount its numbers say nothing
// (a number the run saw may now be another file's). There, and wherever a file's number no longer
// shows under any of its names, a file under the temporary name the record gave it is taken as
// parked, since no other file takes a name of that form in a folder of the run; a file already at
// its old or new name cannot be told from another there and stays where it is. Nothing that the
// record might still explain is given up: the record is removed only when every folder was found
// and no file of the batch is left under a temporary name.
#include "rename/recover.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "listing/path.hpp"
#include "rename/record.hpp"
#include "text/text.hpp"

namespace korvane::rename {
namespace {

enum class Where { old_name, new_name, temp_name, missing };

// A whole number with dots between groups of three digits, as Turkish writes it: 18.624.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

bool identity_known(const Identity& id) {
  return id.device != 0 || id.file_number != 0;
}

bool same_file(const Identity& id, const fs::Status& s) {
  return !identity_known(id) || s.file_number == id.file_number;
}

// A record opened, its folders opened and checked, and where each file is now.
class Batch {
 public:
  Batch(fs::FileSystem& fs, Record record, std::unique_ptr<RecordFile> file)
      : fs_(fs), record_(std::move(record)), file_(std::move(file)), notes_(file_) {}

  const Record& record() const { return record_; }
  RecordFile& file() { return *file_; }
  const std::vector<Where>& where() const { return where_; }
  const std::vector<std::string>& errors() const { return errors_; }

  void locate() {
    open_folders();
    where_.assign(record_.entries.size(), Where::missing);
    found_at_.clear();
    std::map<std::pair<std::size_t, std::string>, bool> claimed;
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      const RecordEntry& e = record_.entries[i];
      fs::Directory* dir = folders_[e.folder].get();
      if (dir == nullptr || names_only_[e.folder]) continue;
      for (Where w : {Where::temp_name, Where::old_name, Where::new_name}) {
        const std::string& name = name_of(e, w);
        if (name.empty() || claimed.count({e.folder, name})) continue;
        // Asked before the lookup, which under the other spelling would also leave the kernel a
        // second name of the file in its cache (one FUSE trusts for a while).
        if (w != Where::temp_name && case_only(e) && !listed(e.folder, name)) continue;
        if (!holds(*dir, name, e.identity)) continue;
        claimed[{e.folder, name}] = true;
        found_at_[{e.folder, name}] = i;
        where_[i] = w;
        break;
      }
    }
    placeholders_ = {record_.placeholders.begin(), record_.placeholders.end()};
    // A file under its temporary name whose number changed (see the top of this file).
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      const RecordEntry& e = record_.entries[i];
      fs::Directory* dir = folders_[e.folder].get();
      if (dir == nullptr || where_[i] != Where::missing || e.temp_name.empty() ||
          !surely_holds(*dir, e.folder, e.temp_name, i))
        continue;
      found_at_[{e.folder, e.temp_name}] = i;
      where_[i] = Where::temp_name;
    }
    place_by_elimination();
    unfound_by_name_.clear();
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      const RecordEntry& e = record_.entries[i];
      if (where_[i] != Where::missing) continue;
      for (const std::string* n : {&e.old_name, &e.new_name, &e.temp_name})
        if (!n->empty()) unfound_by_name_[{e.folder, *n}].push_back(i);
    }
    remove_placeholders();
  }

  // Where numbers say nothing, a file not parked is under its old or its new name: when only one
  // of the two holds anything (a placeholder of ours aside) and no other file of the batch was
  // found there, that is where it is. Each file so placed may settle another's, so until nothing
  // changes. Where both hold a file (a swap or rotation done, or not begun) it cannot be told.
  void place_by_elimination() {
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < record_.entries.size(); ++i) {
        const RecordEntry& e = record_.entries[i];
        fs::Directory* dir = folders_[e.folder].get();
        if (dir == nullptr || !names_only_[e.folder] || where_[i] != Where::missing) continue;
        const bool at_old = surely_holds(*dir, e.folder, e.old_name, i);
        const bool at_new = e.new_name != e.old_name && surely_holds(*dir, e.folder, e.new_name, i);
        if (at_old == at_new) continue;
        const Where w = at_old ? Where::old_name : Where::new_name;
        found_at_[{e.folder, name_of(e, w)}] = i;
        where_[i] = w;
        changed = true;
      }
    }
  }

  // Whether the empty entry `name` in folder f may be a file of the batch not found by its
  // identity, rather than the placeholder the record says was made there. The names tell, where
  // no other file of the batch was found under them: a placeholder for a temporary name is the
  // run's own while the file is still under its old name; a file still parked is under none of
  // its other names.
  bool may_hold_unfound(fs::Directory& dir, std::size_t f, const std::string& name) {
    const auto it = unfound_by_name_.find({f, name});
    if (it == unfound_by_name_.end()) return false;
    for (std::size_t i : it->second) {
      const RecordEntry& e = record_.entries[i];
      if (name == e.temp_name) {
        if (surely_holds(dir, f, e.old_name, i)) continue;
      } else if (surely_holds(dir, f, e.temp_name, i)) {
        continue;
      }
      return true;
    }
    return false;
  }

  // Whether `name` in folder f holds a file that may be entry i's: no other file of the batch
  // was found there, and it is no placeholder of ours (an empty one might be; one with contents
  // is not).
  bool surely_holds(fs::Directory& dir, std::size_t f, const std::string& name, std::size_t i) {
    if (name.empty() || held_by_other(f, name, i)) return false;
    fs::Status s;
    try {
      s = dir.status(name);
    } catch (const std::exception& err) {
      errors_.push_back(err.what());
      return false;
    }
    if (s.kind == fs::Kind::missing || s.kind == fs::Kind::other) return false;
    return (s.kind == fs::Kind::regular && s.size > 0) ||
           !placeholders_.count(listing::join(record_.folders[f].path, name));
  }

  // Whether another file of the batch was found under `name` in folder f (by its identity).
  bool held_by_other(std::size_t f, const std::string& name, std::size_t i) const {
    const auto it = found_at_.find({f, name});
    return it != found_at_.end() && it->second != i;
  }

  // Every folder of the record was found as it was: a file not found in one is not there.
  bool every_folder_found() const {
    for (const auto& dir : folders_)
      if (dir == nullptr) return false;
    return true;
  }

  std::size_t count(Where w) const {
    std::size_t n = 0;
    for (Where x : where_) n += x == w;
    return n;
  }

  // Moves every file to `goal` (old or new names), as the top of this file says.
  void bring_to(Where goal) {
    const std::size_t n = record_.entries.size();
    // Phase A: park every file that is not at its goal.
    for (std::size_t i = 0; i < n; ++i) {
      if (where_[i] == Where::missing || where_[i] == goal || where_[i] == Where::temp_name)
        continue;
      if (goal == Where::new_name && !can_place(i)) continue;  // stays under its old name
      move(i, Where::temp_name);
    }
    // Phase B: each parked file to its goal, or to its other name when the goal is held.
    const Where other = goal == Where::old_name ? Where::new_name : Where::old_name;
    for (std::size_t i = 0; i < n; ++i) {
      if (where_[i] != Where::temp_name) continue;
      if (goal == Where::new_name && !can_place(i)) {
        if (!move(i, other)) free_and_return(i);
        continue;
      }
      if (move(i, goal) || move(i, other)) continue;
      if (goal == Where::new_name) free_and_return(i);
    }
    for (std::size_t i = 0; i < n; ++i)
      if (where_[i] == Where::temp_name)
        errors_.push_back("Geçici adda kaldı: " +
                          listing::join(record_.folders[record_.entries[i].folder].path,
                                        record_.entries[i].temp_name));
  }

 private:
  static const std::string& name_of(const RecordEntry& e, Where w) {
    switch (w) {
      case Where::old_name:
        return e.old_name;
      case Where::new_name:
        return e.new_name;
      default:
        return e.temp_name;
    }
  }

  // A new name the run would refuse (the folder itself, a separator): the file stays or goes
  // back under its old name, as in the run.
  bool can_place(std::size_t i) const {
    const std::string& n = record_.entries[i].new_name;
    if (n.empty() || n == "." || n == "..") return false;
    for (char c : n)
      if (c == '/' || c == '\0') return false;
    return true;
  }

  // Whether the entry's old and new names differ in letter case alone.
  static bool case_only(const RecordEntry& e) {
    return e.old_name != e.new_name && text::lower_key(e.old_name) == text::lower_key(e.new_name);
  }

  // Whether the folder lists `name` in this very spelling. A file system that ignores letter
  // case (NTFS on Windows, exFAT, FAT) finds a file under either spelling of a case-only change,
  // with the same identity, so only the listing tells which one it has: without it a placed
  // change was taken for one under its old name, and put back it kept the new spelling. Read once
  // a folder, and only for a folder with such a change. True where the folder cannot be listed
  // (one that may be entered and written but not read): the lookup then decides alone.
  bool listed(std::size_t folder, const std::string& name) {
    Listing& l = listings_[folder];
    if (!l.read) {
      l.read = true;
      try {
        folders_[folder]->entries([&](const fs::DirEntry& d) { l.names.insert(d.name); });
        l.listed = true;
      } catch (const std::exception&) {
        l.names.clear();
      }
    }
    return !l.listed || l.names.count(name) > 0;
  }

  bool holds(fs::Directory& dir, const std::string& name, const Identity& id) {
    fs::Status s;
    try {
      s = dir.status(name);
    } catch (const std::exception& e) {
      errors_.push_back(e.what());
      return false;
    }
    if (s.kind == fs::Kind::missing) return false;
    return same_file(id, s);
  }

  // The placeholders the record names that are still there (a kill came between claiming a name
  // and moving over it) go first, so that the name is free again: each only while it is an
  // empty file of one name (or an empty folder) that is no file of the batch.
  void remove_placeholders() {
    for (const std::string& path : record_.placeholders) {
      const std::size_t cut = path.find_last_of('/');
      if (cut == std::string::npos) continue;
      const std::string name = path.substr(cut + 1);
      for (std::size_t f = 0; f < record_.folders.size(); ++f) {
        fs::Directory* dir = folders_[f].get();
        if (dir == nullptr || listing::join(record_.folders[f].path, name) != path) continue;
        fs::Status s;
        try {
          s = dir->status(name);
        } catch (const std::exception&) {
          break;
        }
        if (s.kind == fs::Kind::missing || (s.kind == fs::Kind::regular && s.size != 0)) break;
        // An empty file of the batch whose number changed may be under that name.
        if (may_hold_unfound(*dir, f, name)) break;
        bool of_batch = false;  // by its number, where numbers tell
        for (const RecordEntry& e : record_.entries)
          of_batch = of_batch ||
                     (!names_only_[f] && identity_known(e.identity) && same_file(e.identity, s));
        if (!of_batch) dir->remove_placeholder(name);
        break;
      }
    }
  }

  void open_folders() {
    folders_.clear();
    names_only_.assign(record_.folders.size(), false);
    listings_.assign(record_.folders.size(), Listing{});
    for (std::size_t i = 0; i < record_.folders.size(); ++i) {
      const RecordFolder& f = record_.folders[i];
      std::unique_ptr<fs::Directory> dir;
      try {
        dir = fs_.open_to_rename(f.path);
        if (!f.numbering.empty() && dir->numbering() != f.numbering) {
          names_only_[i] = true;  // another mount: its numbers are not the run's
        } else if (identity_known(f.identity)) {
          const fs::Status self = dir->status(".");
          if (!same_file(f.identity, self)) {
            errors_.push_back("Klasör yerinde değil: " + f.path);
            dir.reset();
          }
        }
      } catch (const std::exception& e) {
        errors_.push_back(e.what());
        dir.reset();
      }
      folders_.push_back(std::move(dir));
    }
  }

  // One no-replace move of entry i's file to the name `to`; false, with nothing moved, when that
  // name is taken or the move is refused (the refusal is kept as an error, unless the name was
  // merely taken).
  bool move(std::size_t i, Where to) {
    const RecordEntry& e = record_.entries[i];
    fs::Directory& dir = *folders_[e.folder];
    const std::string& from = name_of(e, where_[i]);
    const std::string& target = name_of(e, to);
    if (target.empty() || target == from) return false;
    try {
      dir.rename_no_replace(from, dir, target);
    } catch (const fs::FsError& err) {
      if (err.code() != EEXIST) errors_.push_back(err.what());
      return false;
    } catch (const std::exception& err) {
      errors_.push_back(err.what());
      return false;
    }
    where_[i] = to;
    return true;
  }

  // Finishing, entry i's file can take neither its new name nor its old one: its old name is
  // held by a file this run placed there (a.txt -> b.txt, b.txt -> c.txt with c.txt held). That
  // file goes back first, and so on along the chain, as the run itself does.
  void free_and_return(std::size_t i) {
    std::vector<std::size_t> chain;
    std::size_t at = i;
    while (chain.size() <= record_.entries.size()) {
      const RecordEntry& e = record_.entries[at];
      std::size_t holder = record_.entries.size();
      for (std::size_t j = 0; j < record_.entries.size(); ++j) {
        const RecordEntry& q = record_.entries[j];
        if (j != at && where_[j] == Where::new_name && q.folder == e.folder &&
            q.new_name == e.old_name) {
          holder = j;
          break;
        }
      }
      if (holder == record_.entries.size()) break;
      chain.push_back(holder);
      at = holder;
    }
    for (std::size_t c = chain.size(); c-- > 0;) move(chain[c], Where::old_name);
    move(i, Where::old_name);
  }

  fs::FileSystem& fs_;
  Record record_;
  std::unique_ptr<RecordFile> file_;
  PlaceholderNotes notes_;  // the recovery's own placeholders go into the same record
  std::vector<std::unique_ptr<fs::Directory>> folders_;
  std::vector<bool> names_only_;  // by folder: its files are found by their temporary names only
  // Where files were found by their identity, and the names of files not found so, by folder.
  std::map<std::pair<std::size_t, std::string>, std::size_t> found_at_;
  std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> unfound_by_name_;
  std::set<std::string> placeholders_;
  struct Listing {
    bool read = false;
    bool listed = false;
    std::unordered_set<std::string> names;
  };
  std::vector<Listing> listings_;  // by folder, see listed()
  std::vector<Where> where_;
  std::vector<std::string> errors_;
};

std::unique_ptr<Batch> open_batch(const std::string& path, fs::FileSystem& fs) {
  Record record;
  std::unique_ptr<RecordFile> file = RecordFile::open(path, record);
  if (!file) return nullptr;
  return std::make_unique<Batch>(fs, std::move(record), std::move(file));
}

std::string progress_text(const Batch& b) {
  std::string text = "Son işlem yarıda kaldı: " + grouped(b.count(Where::new_name)) +
                     " dosya yeni adında, " + grouped(b.count(Where::old_name)) +
                     " dosya eski adında";
  if (const std::size_t t = b.count(Where::temp_name); t > 0)
    text += ", " + grouped(t) + " dosya geçici adda";
  if (const std::size_t m = b.count(Where::missing); m > 0)
    text += ", " + grouped(m) + " dosya bulunamadı";
  return text;
}

}  // namespace

json find_interrupted(const json& folder, fs::FileSystem& fs) {
  std::string wanted;
  if (folder.is_string()) wanted = listing::normalise(folder.get_ref<const std::string&>());
  json runs = json::array();
  for (const std::string& path : list_records(record_folder())) {
    std::unique_ptr<Batch> b = open_batch(path, fs);
    if (!b) continue;
    if (!b->record().ready) {  // cut short while it was written: nothing has moved
      b->file().remove();
      continue;
    }
    bool touches = wanted.empty();
    // The folder itself or one below it (a listing with its subfolders).
    for (const RecordFolder& f : b->record().folders)
      touches = touches || f.path == wanted ||
                (f.path.size() > wanted.size() && f.path.compare(0, wanted.size(), wanted) == 0 &&
                 (f.path[wanted.size()] == '/' || f.path[wanted.size()] == '\\' ||
                  wanted.back() == '/' || wanted.back() == '\\'));
    if (!touches) continue;
    b->locate();
    const std::size_t total = b->record().entries.size();
    if (b->count(Where::old_name) + b->count(Where::missing) == total && b->every_folder_found()) {
      // Nothing moved yet, or every file already back: there is nothing to recover.
      b->file().remove();
      continue;
    }
    json run;
    run["id"] = record_id(path);
    json folders = json::array();
    for (const RecordFolder& f : b->record().folders) folders.push_back(f.path);
    run["folders"] = std::move(folders);
    run["files"] = total;
    run["at_new"] = b->count(Where::new_name);
    run["at_old"] = b->count(Where::old_name);
    run["at_temp"] = b->count(Where::temp_name);
    run["missing"] = b->count(Where::missing);
    run["message"] = progress_text(*b);
    runs.push_back(std::move(run));
  }
  json result;
  result["success"] = true;
  result["runs"] = std::move(runs);
  return result;
}

json recover_rename(const json& id, const json& direction, fs::FileSystem& fs) {
  json result;
  result["success"] = false;
  const bool back = direction == "back";
  if (!id.is_string() || (!back && direction != "finish")) {
    result["error"] = "Kurtarma için bir kayıt ve 'back' ya da 'finish' gerekir.";
    return result;
  }
  const std::string& name = id.get_ref<const std::string&>();
  // Only a record's own file name, never a path elsewhere.
  if (name.find_first_of("/\\") != std::string::npos || name.rfind("run-", 0) != 0) {
    result["error"] = "Böyle bir kayıt yok.";
    return result;
  }
  const std::string folder = record_folder();
  std::unique_ptr<Batch> b = open_batch(folder + "/" + name, fs);
  if (!b) {
    result["error"] = "Kayıt bulunamadı ya da şu anda kullanılıyor.";
    return result;
  }
  b->locate();
  if (b->record().ready) b->bring_to(back ? Where::old_name : Where::new_name);
  const std::size_t left = b->count(Where::temp_name);
  if (left == 0 && b->every_folder_found()) b->file().remove();
  const std::size_t at_old = b->count(Where::old_name), at_new = b->count(Where::new_name);
  std::string message = back ? "Son işlem geri alındı: " + grouped(at_old) +
                                   " dosya eski adında, " + grouped(at_new) + " dosya yeni adında."
                             : "Son işlem tamamlandı: " + grouped(at_new) + " dosya yeni adında, " +
                                   grouped(at_old) + " dosya eski adında.";
  if (!b->errors().empty()) message += " " + std::to_string(b->errors().size()) + " hata.";
  result["success"] = b->errors().empty() && left == 0;
  result["at_old"] = at_old;
  result["at_new"] = at_new;
  result["errors"] = b->errors();
  result["message"] = std::move(message);
  return result;
}

}  // namespace korvane::rename
