// The two-phase rename.
//
// Phase 1 parks every file that is to change under ".__kv_<position>__<old name>" in its own
// directory; phase 2 places each parked file under its new name, or puts it back under its old
// name when the new name is held. Every move is a rename that never replaces an existing entry, so
// at any instant each file of the batch is under its old, its new or its temporary name. Before
// the first move the run writes its record (rename/record.hpp): each file's folder, names and
// identity, from which a killed run is put back or finished (rename/recover.hpp).
//
// A name too long to take the prefix (past about 246 bytes) is parked under the prefix and as much
// of its old name as fits; the whole name is in the record. Runs of older versions kept it on disk
// instead, as the one entry of a folder ".__kv_<position>__" beside the file: such a folder is
// still read when the page asks back the shortened name a temporary name shows (found_parked), and
// removed once its file has its whole name again. No run makes one any more.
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
//
// A file that no other item contests goes to its new name in one move, in its turn of phase 1,
// where parking and placing it would give the same outcome: its new name is neither the old name
// of an item nor a folder on an item's path, no other item asks for it, and the move itself
// succeeds. Between that turn and its turn in phase 2 the run then tests, takes and frees only
// names of the batch (old names, the folders above them, new names, temporary names), none of
// which is this one: so every test gives the same answer and every move the same outcome either
// way. Names are compared by the lower-cased key the preview uses, so a name that differs only in
// letter case from a name of the batch (a case-only change too) goes the two-phase way, and so
// does a batch holding a name of the run's own form (".__kv_..."): a direct move skips its
// temporary name, which an item of such a batch may name.
//
// The errors come out where the plain run records them. "Bulunamadı: " is recorded by the
// existence test before any move, the same in both. "Çakışma: " would come in the file's turn of
// phase 2 only if its new name were held then; with no item taking or freeing that name, it is
// held then exactly when it is held in phase 1, and then the move straight to it is refused
// (EEXIST, a dangling link too), and the file is parked and placed or put back as in the plain
// run, in the same place of the parking order. A file moved directly stays in that order too and
// is counted as renamed in its turn of phase 2, so `renamed` of a run that stops there is the same;
// a run that stops before puts it back like a parked file (and one whose old name another program
// has taken stays under its new name, counted). A refusal other than EEXIST ends the run as a
// refused park would; a name that some file system refuses (":" and the like) goes the two-phase
// way, so that its refusal comes in phase 2, as in the plain run.
//
// The judgement is of names, so it holds only where each folder has one spelling in the batch. A
// folder reached under two (a link, "..", a mount of the same folder) could hold a file under an
// old name of the batch that the keys do not show; such a batch is found before anything moves
// (the folders' device and file numbers; a folder that is missing counts too) and every file in
// it is parked. Where another program makes such an alias during the run, a direct move is still
// one no-replace move of a file within its own folder: it replaces nothing, and the file lies
// under its old or its new name at every instant. The outcome may then differ from the plain
// run's in which file of the batch takes a contested name first, or whether a later item finds a
// file, but never beyond the states any run of this program can leave, which the recovery puts
// right: every file under its old name, a new name of the batch, or a temporary name that the
// page asks back.
#include "rename/apply.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "listing/path.hpp"
#include "rename/record.hpp"
#include "text/text.hpp"
#ifdef _WIN32
#include "path/windows.hpp"
#include "text/names.hpp"
#endif

namespace korvane::rename {
namespace {

using listing::join;
using listing::join_normalised;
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
    // ':' parts a file's name from the name of one of its data streams.
    if (c == '\\' || c == ':') return true;
#endif
  }
  return false;
}

// Whether Windows refuses the name for reasons of its own (see refusal()); never elsewhere.
bool windows_refused([[maybe_unused]] std::string_view name) {
#ifdef _WIN32
  return path::windows_device_name(name) ||
         (!name.empty() && name.back() == '.' && name != "." && name != "..");
#else
  return false;
#endif
}

// An unexpected failure: ends the run, and recovery follows.
struct Stop {
  std::string text;
};

[[noreturn]] void stop(std::string text) {
  throw Stop{std::move(text)};
}

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool stop_requested() {
  return stop_flag.load(std::memory_order_relaxed);
}

constexpr const char* stopped_text =
    "Program kapatılırken işlem durduruldu; taşınan dosyalar eski adlarına geri alındı.";

// A name as an error text quotes it: at most a few hundred bytes, cut between characters.
std::string shortened(std::string_view name) {
  // Any real name whole: 255 UTF-16 units are at most 765 bytes of UTF-8.
  constexpr std::size_t most = 1024;
  if (name.size() <= most) return std::string(name);
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "…";
}

std::string position_text(std::size_t position) {
  return " (sıra " + std::to_string(position) + ")";
}

// What the run reads of one item of the batch: whether it has the form of one, and its path and
// new name, viewed where the caller keeps them.
struct ItemView {
  enum class Form { item, not_object, no_path, no_new, path_not_text } form = Form::item;
  std::string_view path;
  bool new_is_text = false;  // `new` may be a value of another kind, refused in its turn
  std::string_view new_name;
};

// The batch, as JSON values (the documented request) or as the program's own items, read one item
// at a time the same way: a run over either is the same run.
class Items {
 public:
  explicit Items(const json& items) : json_(&items), size_(items.size()) {}
  explicit Items(std::span<const RenameItem> items) : items_(items), size_(items.size()) {}

  std::size_t size() const { return size_; }

  ItemView at(std::size_t position) const {
    ItemView v;
    if (json_ == nullptr) {
      v.path = items_[position].path;
      v.new_is_text = true;
      v.new_name = items_[position].new_name;
      return v;
    }
    const json& element = (*json_)[position];
    const auto malformed = [&](ItemView::Form form) {
      v.form = form;
      return v;
    };
    if (!element.is_object()) return malformed(ItemView::Form::not_object);
    auto path_it = element.find("path");
    if (path_it == element.end()) return malformed(ItemView::Form::no_path);
    auto new_it = element.find("new");
    if (new_it == element.end()) return malformed(ItemView::Form::no_new);
    if (!path_it->is_string()) return malformed(ItemView::Form::path_not_text);
    v.path = path_it->get_ref<const std::string&>();
    if (new_it->is_string()) {
      v.new_is_text = true;
      v.new_name = new_it->get_ref<const std::string&>();
    }
    return v;
  }

 private:
  const json* json_ = nullptr;
  std::span<const RenameItem> items_;
  std::size_t size_;
};

// One item with both keys read and its path split. A batch of a million items holds them all at
// once, so what the batch holds already is viewed where it lies: the path, where it is normalised
// (as a listing's paths are), and the folder, where it is the path's own beginning.
struct Item {
  bool new_is_text = false;
  std::string_view new_name;                // where the batch keeps it
  std::string_view path_view;               // the path normalised, in the batch's text, or else:
  std::unique_ptr<std::string> path_apart;  // its normalised form
  std::string old_name;
  std::size_t dir_size = 0;  // the folder is the path's first dir_size bytes, or else:
  std::unique_ptr<std::string> dir_apart;  // the folder where it is not (".", a root spelled apart)

  std::string_view path() const { return path_apart ? std::string_view(*path_apart) : path_view; }
  std::string_view dir() const {
    return dir_apart ? std::string_view(*dir_apart) : path().substr(0, dir_size);
  }
};

// Reads `path` and `new` (both before anything else) and splits the path. Throws Stop for an item
// that is not an object, lacks a key or has a `path` that is not text.
Item read_item(const ItemView& view, std::size_t position) {
  switch (view.form) {
    case ItemView::Form::not_object:
      stop("Öğe bir nesne değil" + position_text(position) + ".");
    case ItemView::Form::no_path:
      stop("'path'");
    case ItemView::Form::no_new:
      stop("'new'");
    case ItemView::Form::path_not_text:
      stop("'path' bir metin değil" + position_text(position) + ".");
    case ItemView::Form::item:
      break;
  }
  Item item;
  item.new_is_text = view.new_is_text;
  item.new_name = view.new_name;
  std::string normalised = normalise(view.path);
  if (normalised == view.path)
    item.path_view = view.path;
  else
    item.path_apart = std::make_unique<std::string>(std::move(normalised));
  const std::string_view path = item.path();
  std::string dir = parent(path);
  if (path.substr(0, dir.size()) == dir)
    item.dir_size = dir.size();
  else
    item.dir_apart = std::make_unique<std::string>(std::move(dir));
  item.old_name = last_component(path);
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
std::string refusal(const std::string& old_name, std::string_view new_name, std::size_t position) {
#ifdef _WIN32
  // "a:b" names the data stream b of the file a: the move would hide the file inside another.
  if (new_name.find(':') != std::string_view::npos)
    return "Yeni ad kabul edilmedi: " + old_name +
           " için verilen ad ':' içeriyor; Windows'ta bu bir dosyanın veri akışını adlandırır" +
           position_text(position) + ".";
  // The file system would take such a name (the run hands it over whole, see
  // path/windows.hpp), but hardly any program could open the file afterwards: Windows reads the
  // name as a device, or drops the final dot from every path that ends so.
  if (path::windows_device_name(new_name))
    return "Yeni ad kabul edilmedi: " + old_name + " için verilen ad (" + std::string(new_name) +
           ") Windows'ta bir aygıtın adı; dosya sistemi bu adı kabul etmez" +
           position_text(position) + ".";
  if (!new_name.empty() && new_name.back() == '.' && new_name != "." && new_name != "..")
    return "Yeni ad kabul edilmedi: " + old_name +
           " için verilen ad nokta ile bitiyor; Windows sondaki noktayı atar" +
           position_text(position) + ".";
#endif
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
  // The folder that keeps a long old name and the whole name kept in it, for the few files
  // found parked by a run of an older version; null for every other (a batch holds a million).
  struct Marker {
    std::string folder;
    std::string kept;
  };
  std::unique_ptr<Marker> marker;
  // Moved straight to its new name in phase 1; it stays `parked` until its turn of phase 2 (or
  // of the recovery) comes, as a parked file would.
  bool direct = false;
  enum class State { parked, placed, returned } state = State::parked;
};

// The names of a batch by folder and lower-cased name: whether an item has it as its old name
// or as a folder on its path, and how many items ask for it. Open addressing over views: the
// texts belong to the caller and outlive the table.
class NameTable {
 public:
  struct Entry {
    std::size_t folder;
    std::string_view name;
    std::size_t hash;
    bool old = false;
    bool on_path = false;
    std::size_t asked = 0;
  };

  explicit NameTable(std::size_t expected) {
    entries_.reserve(expected);
    grow(expected);
  }

  std::size_t index(std::size_t folder, std::string_view name) {
    const std::size_t hash = std::hash<std::string_view>{}(name) ^ (folder * 0x9E3779B97F4A7C15u);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::size_t at = slots_[i];
      if (at == none) {
        entries_.push_back({folder, name, hash});
        slots_[i] = entries_.size() - 1;
        if (2 * entries_.size() > slots_.size()) grow(entries_.size());
        return entries_.size() - 1;
      }
      const Entry& e = entries_[at];
      if (e.hash == hash && e.folder == folder && e.name == name) return at;
    }
  }
  Entry& entry(std::size_t index) { return entries_[index]; }
  Entry& at(std::size_t folder, std::string_view name) { return entries_[index(folder, name)]; }

  bool any_old_on_path() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.old && e.on_path; });
  }

 private:
  void grow(std::size_t entries) {
    std::size_t size = 16;
    while (size < 2 * entries + 2) size *= 2;
    slots_.assign(size, none);
    for (std::size_t k = 0; k < entries_.size(); ++k)
      for (std::size_t i = entries_[k].hash & (size - 1);; i = (i + 1) & (size - 1))
        if (slots_[i] == none) {
          slots_[i] = k;
          break;
        }
  }

  std::vector<Entry> entries_;
  std::vector<std::size_t> slots_;
};

class Run {
 public:
  Run(fs::FileSystem& fs, const Progress& progress, Moves moves)
      : fs_(fs), progress_(progress), moves_(moves) {}

  json execute(const json& items) {
    if (items.is_null()) return finished();
    if (!items.is_array()) return failed("Öğeler bir liste olmalı.");
    return execute(Items(items));
  }

  json execute(const Items& items) {
    try {
      vet(items);
      plan(items);
      read_rest(items);
      prepare();
      park_all(items);
      place_all();
    } catch (const Stop& s) {
      return recover_and_fail(s.text);
    } catch (const std::exception& e) {
      return recover_and_fail(e.what());
    }
    // Every file is under its old or its new name now: the record has done its work.
    if (record_file_) record_file_->remove();
    if (!moved_back_.empty()) return failed(chain_text());
    return finished();
  }

 private:
  struct Folder {
    std::string path;
    bool exists = false;
    bool identity_read = false;
    Identity identity;
    std::unique_ptr<fs::Directory> handle;  // null when it does not exist, or while closed
  };

  // A run keeps at most this many folders open. A batch across more closes one it is not working
  // in to open the next, and opens it again when it comes back to it, by its path and then only
  // if it is still the same folder (device and file number): a folder put in its place (a link)
  // ends the run as a refused rename would.
  static constexpr std::size_t most_open = 256;

  fs::Directory& dir_at(std::size_t folder) {
    Folder& f = folders_[folder];
    if (f.handle) return *f.handle;
    make_room(folder);
    std::unique_ptr<fs::Directory> h = open_folder(f.path);
    const fs::Status self = h->status(".");
    if (self.device != f.identity.device || self.file_number != f.identity.file_number)
      stop("Klasör çalışma sırasında değişti: " + shortened(f.path));
    f.handle = std::move(h);
    ++open_;
    return *f.handle;
  }

  const Identity& identity_of(std::size_t folder) {
    Folder& f = folders_[folder];
    if (!f.identity_read && f.exists) {
      const fs::Status self = dir_at(folder).status(".");
      f.identity = {self.device, self.file_number};
      f.identity_read = true;
    }
    return f.identity;
  }

  // Closes folders (not `keep`) until one more may be opened.
  void make_room(std::size_t keep) {
    for (std::size_t tries = 0; open_ >= most_open && tries < 2 * folders_.size(); ++tries) {
      clock_ = (clock_ + 1) % folders_.size();
      Folder& f = folders_[clock_];
      if (clock_ == keep || !f.handle) continue;
      identity_of(clock_);
      f.handle.reset();
      --open_;
    }
  }

  // Opens a folder; where the system has no descriptor left (other parts of the program hold
  // many), closes the run's own and tries once more.
  std::unique_ptr<fs::Directory> open_folder(const std::string& path) {
    try {
      return fs_.open_to_rename(path);
    } catch (const fs::FsError& e) {
      if ((e.code() != EMFILE && e.code() != ENFILE) || open_ == 0) throw;
    }
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      if (!folders_[i].handle) continue;
      identity_of(i);
      folders_[i].handle.reset();
      --open_;
    }
    return fs_.open_to_rename(path);
  }

  // The handle of the directory `dir`, opened the first time the run meets it; `none` when no
  // such directory exists (its files are then missing). A refusal to open it is an existence test
  // that cannot be answered, and ends the run.
  std::size_t folder_for(std::string_view dir) {
    // The folder of the item before: the usual case, without a lookup. It may be one that does
    // not exist, like any other.
    if (last_folder_ != none && folders_[last_folder_].path == dir)
      return folders_[last_folder_].exists ? last_folder_ : none;
    auto it = folder_index_.find(std::string(dir));
    if (it == folder_index_.end()) {
      Folder f;
      f.path = dir;
      if (!folders_.empty()) make_room(none);
      try {
        f.handle = open_folder(f.path);
        f.exists = true;
        ++open_;
      } catch (const fs::FsError& e) {
        if (!means_missing(e.code())) throw;
      }
      folders_.push_back(std::move(f));
      it = folder_index_.emplace(std::string(dir), folders_.size() - 1).first;
    }
    last_folder_ = it->second;
    return folders_[last_folder_].exists ? last_folder_ : none;
  }

  fs::Directory& dir_of(const Parked& p) { return dir_at(p.folder); }

  // The existence test, relative to the directory: "" names the directory itself.
  static bool exists_in(fs::Directory& dir, const std::string& name) {
    return dir.status(name.empty() ? std::string(".") : name).kind != fs::Kind::missing;
  }

  // Whether the item names an existing file; its folder is then `folder`.
  bool present(const Item& item, std::size_t& folder) {
    folder = folder_for(item.dir());
    return folder != none && exists_in(dir_at(folder), item.old_name);
  }

  // Looks, before anything moves, for a file that is to change and whose new name would be
  // refused, so that such a batch fails with every file where it was. Stops quietly at the first
  // malformed item: phase 1 reports that one in its turn. Only items with a refusal cost an
  // existence test here.
  void vet(const Items& items) {
    for (std::size_t position = 0; position < items.size(); ++position) {
      const ItemView view = items.at(position);
      if (view.form != ItemView::Form::item) return;
      if (!view.new_is_text) continue;
      const std::string_view new_name = view.new_name;
      if (!has_separator_or_nul(new_name) && name_units(new_name) <= name_max &&
          !windows_refused(new_name))
        continue;
      Item item = read_item(view, position);
      if (item.old_name == new_name) continue;
      std::size_t folder;
      if (present(item, folder)) stop(refusal(item.old_name, new_name, position));
    }
  }

  // Reads the items that plan() left unread, up to the first malformed one, where the run stops.
  void read_rest(const Items& items) {
    for (std::size_t position = read_.size(); position < items.size(); ++position) {
      const ItemView view = items.at(position);
      if (view.form != ItemView::Form::item) return;
      read_.push_back(read_item(view, position));
    }
  }

  // Before anything moves. In a plain batch (see plan()) no move of the run can change whether
  // another item's file is there, so every existence test is made here, once, and the record is
  // written whole with each file's identity: the files that will move are exactly those found
  // here. Stops quietly at a test that cannot be answered or an item whose `new` is no text:
  // phase 1 meets that item in its turn and stops there, as it always has. In any other batch
  // each file is written down in its turn, just before its move; an item naming something other
  // than a file or a folder is refused here all the same.
  void prepare() {
    seen_.assign(read_.size(), Seen::unknown);
    if (!plain_) {
      for (std::size_t position = 0; position < read_.size(); ++position) {
        const Item& item = read_[position];
        if (!item.new_is_text || item.new_name == item.old_name) continue;
        fs::Status st;
        try {
          st = fs_.status(std::string(item.path()));
        } catch (const std::exception&) {
          continue;
        }
        if (st.kind == fs::Kind::other) stop(not_a_file(item.old_name, position));
      }
      return;
    }
    // Where phase 1 would stop at item k, having parked the files before it and put them back,
    // the run stops here with the same answer: the texts of the missing files before k, then
    // k's failure, and every file where it was.
    const auto stop_at = [&](std::size_t k) {
      for (std::size_t p = 0; p < k; ++p)
        if (seen_[p] == Seen::missing)
          errors_.push_back("Bulunamadı: " + shortened(read_[p].old_name));
    };
    for (std::size_t position = 0; position < read_.size(); ++position) {
      const Item& item = read_[position];
      std::size_t folder;
      fs::Status st;
      try {
        folder = folder_for(item.dir());
        if (folder != none) {
          know_folders(folder);
          st = status_in(dir_at(folder), item.old_name);
        }
      } catch (...) {
        stop_at(position);
        throw;
      }
      if (folder == none || st.kind == fs::Kind::missing) {
        seen_[position] = Seen::missing;
        continue;
      }
      if (!item.new_is_text) {
        stop_at(position);
        stop("'new' bir metin değil" + position_text(position) + ".");
      }
      seen_[position] = Seen::present;
      const std::string new_name(item.new_name);
      if (new_name == item.old_name) continue;
      if (st.kind == fs::Kind::other) stop(not_a_file(item.old_name, position));
      bool whole = true;
      add_entry(position, folder, st, item.old_name, new_name,
                fitting_temp_name(position, item.old_name, whole),
                position < direct_.size() && direct_[position]);
    }
    if (!record_.entries.empty()) {
      record_.ready = true;
      record_file_ = RecordFile::create(record_folder(), record_);
      written_down();
    }
  }

  // The entries written down are on disk and read again for nothing (park() makes a temporary
  // name again as it was made for the record): they go, a batch of a million files holding a
  // million of them. The folders stay, for the entries still to come.
  void written_down() {
    record_.entries.clear();
    record_.entries.shrink_to_fit();
  }

  // The existence test of phase 1, made in prepare() for a plain batch.
  bool present_now(const Item& item, std::size_t position, std::size_t& folder, fs::Status& st) {
    if (position < seen_.size() && seen_[position] != Seen::unknown) {
      folder = folder_for(item.dir());
      return seen_[position] == Seen::present;
    }
    folder = folder_for(item.dir());
    if (folder == none) return false;
    st = status_in(dir_at(folder), item.old_name);
    return st.kind != fs::Kind::missing;
  }

  static fs::Status status_in(fs::Directory& dir, const std::string& name) {
    return dir.status(name.empty() ? std::string(".") : name);
  }

  // The record's folders, one for each the run has opened up to `folder`, with its identity.
  void know_folders(std::size_t folder) {
    while (record_.folders.size() <= folder) {
      const std::size_t i = record_.folders.size();
      RecordFolder rf{folders_[i].path, identity_of(i),
                      folders_[i].exists ? dir_at(i).numbering() : std::string()};
      record_.folders.push_back(std::move(rf));
    }
  }

  void add_entry(std::size_t position, std::size_t folder, const fs::Status& st,
                 const std::string& old_name, const std::string& new_name, std::string temp_name,
                 bool direct) {
    know_folders(folder);
    RecordEntry e;
    e.folder = folder;
    e.position = position;
    e.identity = {st.device, st.file_number};
    e.direct = direct;
    e.old_name = old_name;
    e.new_name = new_name;
    e.temp_name = std::move(temp_name);
    record_.entries.push_back(std::move(e));
    if (recorded_.size() <= position) recorded_.resize(position + 1, false);
    recorded_[position] = true;
  }

  bool recorded(std::size_t position) const {
    return position < recorded_.size() && recorded_[position];
  }

  // Writes the file of the item at `position` down, on disk before it moves, unless prepare()
  // has already.
  void note(std::size_t position, std::size_t folder, const fs::Status& st,
            const std::string& old_name, const std::string& new_name, std::string temp_name,
            bool direct) {
    if (recorded(position)) return;
    add_entry(position, folder, st, old_name, new_name, std::move(temp_name), direct);
    if (record_file_) {
      record_file_->append(record_, record_.entries.back());
    } else {
      record_.ready = true;
      record_file_ = RecordFile::create(record_folder(), record_);
    }
    written_down();
  }

  static std::string not_a_file(const std::string& old_name, std::size_t position) {
    return "Dosya ya da klasör değil (aygıt, adlandırılmış boru ya da soket), hiçbir dosya "
           "taşınmadı: " +
           shortened(old_name) + position_text(position) + ".";
  }

  void park_all(const Items& items) {
    const std::size_t total = items.size();
    report("park", 0, total);
    for (std::size_t position = 0; position < total; ++position) {
      // Asked to quit (a signal): parking stops here and what is parked goes back, which is
      // sooner than parking the rest and placing every file.
      if (stop_requested()) stop(stopped_text);
      Item item = position < read_.size() ? std::move(read_[position])
                                          : read_item(items.at(position), position);
      std::size_t folder;
      fs::Status status;
      if (!present_now(item, position, folder, status)) {
        errors_.push_back("Bulunamadı: " + shortened(item.old_name));
      } else {
        if (!item.new_is_text) stop("'new' bir metin değil" + position_text(position) + ".");
        const std::string new_name(item.new_name);
        if (item.old_name != new_name && !found_parked(item, folder, status, new_name, position)) {
          const bool direct = position < direct_.size() && direct_[position];
          if (status.kind == fs::Kind::other) stop(not_a_file(item.old_name, position));
          if (!recorded(position)) {
            bool whole = true;
            note(position, folder, status, item.old_name, new_name,
                 fitting_temp_name(position, item.old_name, whole), direct);
          }
          if (!(direct && move_direct(item, folder, new_name, position)))
            park(item, folder, new_name, position);
        }
      }
      if ((position + 1) % progress_stride == 0) report("park", position + 1, total);
    }
    // Every item read has been taken: phase 2 works on what was parked.
    read_.clear();
    read_.shrink_to_fit();
    report("park", total, total);
  }

  // Which items may go to their new name in one move (see the top of this file). Judged once,
  // before anything moves, over the items up to the first malformed one, where the run stops. The
  // items read here are kept for phase 1. Names are held as views (of the items, or of their
  // lower-cased copies) in one table, so that a batch of 100,000 costs few allocations.
  void plan(const Items& items) {
    direct_.assign(items.size(), false);
    read_.reserve(items.size());
    NameTable names(2 * items.size());
    std::deque<std::string> lowered;  // the lower-cased copies that differ from their names
    auto key_of = [&](std::string_view name) -> std::string_view {
      bool plain = true;
      for (const char c : name)
        plain = plain && static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
      if (plain) return name;
      std::string low = text::lower_key(name);
      if (low == name) return name;
      return lowered.emplace_back(std::move(low));
    };
    std::unordered_map<std::string, std::size_t> folder_ids;  // folder key -> id
    std::unordered_map<std::string, std::size_t> spelled;     // folder spelling -> id
    std::vector<std::string> spellings;                       // every folder on an item's path
    auto folder_id = [&](const std::string& key) {
      return folder_ids.try_emplace(key, folder_ids.size()).first->second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> candidates;  // position, table entry
    std::unordered_set<std::string> item_dirs;  // the items' own folders, by spelling
    std::string last_dir;
    std::size_t last_id = none;
    bool duplicate_old = false;
    for (std::size_t position = 0; position < items.size(); ++position) {
      const ItemView view = items.at(position);
      if (view.form != ItemView::Form::item) break;
      read_.push_back(read_item(view, position));
      const Item& item = read_.back();
      if (last_id == none || item.dir() != last_dir) {
        auto it = spelled.find(std::string(item.dir()));
        if (it == spelled.end()) {
          // The folder and every folder above it, each marked in its parent as a name that is
          // on an item's path.
          for (std::string d(item.dir()); !spelled.count(d);) {
            const std::size_t id = folder_id(text::lower_key(d));
            spelled.emplace(d, id);
            spellings.push_back(d);
            std::string up = parent(d);
            if (up == d) break;
            const std::string component = last_component(d);
            if (run_name(text::lower_key(component))) return;
            names
                .at(folder_id(text::lower_key(up)),
                    lowered.emplace_back(text::lower_key(component)))
                .on_path = true;
            d = std::move(up);
          }
          it = spelled.find(std::string(item.dir()));
        }
        item_dirs.insert(std::string(item.dir()));
        last_dir = item.dir();
        last_id = it->second;
      }
      const std::string_view old_key = key_of(item.old_name);
      if (run_name(old_key)) return;
      NameTable::Entry& old_entry = names.at(last_id, old_key);
      if (old_entry.old) duplicate_old = true;
      old_entry.old = true;
      if (!view.new_is_text) continue;
      const std::string_view new_name = view.new_name;
      const std::string_view new_key = key_of(new_name);
      if (run_name(new_key)) return;
      const std::size_t entry = names.index(last_id, new_key);
      ++names.entry(entry).asked;
      // The folder itself or the one above, or a name some system refuses (a refusal that would
      // come in phase 2, after earlier placements): the two-phase way, which answers for each.
      if (new_name == item.old_name || new_name.empty() || new_name == "." || new_name == ".." ||
          !portable(new_name) || !refusal(item.old_name, new_name, position).empty())
        continue;
      candidates.emplace_back(position, entry);
    }
    // With one folder there is nothing to alias: it is opened at its first item, before any
    // direct move, and every test after that is of a name in it.
    const bool alias = item_dirs.size() > 1 && aliased(spellings);
    // A batch that renames a folder of its own items as well: where folders are reached by path
    // (as on Windows), the files parked in it are out of reach once it moves, and whether that
    // ends the run depends on which of them were parked. The two-phase way throughout.
    const bool renames_own_folder = names.any_old_on_path();
    plain_ = !alias && !renames_own_folder && !duplicate_old;
    if (moves_ != Moves::direct_where_uncontested || candidates.empty() || alias ||
        renames_own_folder)
      return;
    for (const auto& [position, entry] : candidates) {
      const NameTable::Entry& e = names.entry(entry);
      direct_[position] = e.asked == 1 && !e.old && !e.on_path;
    }
  }

  // Whether a name (lower-cased) has the form of the run's temporary names and markers. A batch
  // with such a name (the page's recovery sends them) takes the two-phase way throughout: a
  // direct move skips the temporary name, and an item that names it would find it missing.
  static bool run_name(std::string_view key) {
    return key.substr(0, temp_prefix.size()) == temp_prefix;
  }

  // Whether every usual file system takes the name: none of the characters Windows and FAT
  // refuse, no control character, no trailing dot or space, no device name of Windows ("CON",
  // "nul.txt", "COM1"...).
  static bool portable(std::string_view name) {
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("<>:\"|?*\\").find(c) != std::string_view::npos)
        return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    std::string stem(name.substr(0, name.find('.')));
    for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
    const bool numbered = stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9';
    return !(numbered && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0));
  }

  // Whether two spellings of the batch's folders lead to one folder, told by device and file
  // number. A folder whose identity cannot be read (a test that fails, a path past the system's
  // limit, a file system that gives no file numbers) counts as an alias: no direct moves then.
  // So does a folder that is missing: a link in its path may lead to where a direct move puts a
  // file, and the folder would appear sooner than in the plain run.
  bool aliased(const std::vector<std::string>& spellings) {
    constexpr std::size_t longest_path = 4000;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> seen;
    for (const std::string& d : spellings) {
      if (d.size() > longest_path) return true;
      fs::Status s;
      try {
        s = fs_.status(d);
      } catch (const std::exception&) {
        return true;
      }
      if (s.kind == fs::Kind::missing) return true;
      if (s.device == 0 && s.file_number == 0) return true;
      std::string key = text::lower_key(d);
      auto [it, fresh] = seen.try_emplace({s.device, s.file_number}, key);
      if (!fresh && it->second != key) return true;
    }
    return false;
  }

  // The file of the item straight to its new name; false, with nothing moved, when the name is
  // held: the file is then parked as in the plain run, where the name would be found held in
  // phase 2. Any other refusal ends the run as a refused park would (it may have left a second
  // name behind, which the error then tells of, so it is never tried again as a park).
  bool move_direct(Item& item, std::size_t folder, const std::string& new_name,
                   std::size_t position) {
    Parked p;
    p.folder = folder;
    p.position = position;
    p.old_name = item.old_name;
    p.new_name = new_name;
    p.direct = true;
    fs::Directory& dir = dir_of(p);
    // Written down before the move, as a parked file is, so that recovery knows of it.
    parked_.push_back(std::move(p));
    try {
      dir.rename_no_replace(item.old_name, dir, new_name);
    } catch (const fs::FsError& e) {
      parked_.pop_back();
      if (e.code() == EEXIST) return false;
      throw;
    } catch (...) {
      parked_.pop_back();
      throw;
    }
    return true;
  }

  void park(Item& item, std::size_t folder, const std::string& new_name, std::size_t position) {
    std::string why = refusal(item.old_name, new_name, position);
    if (!why.empty()) stop(std::move(why));
    Parked p;
    p.folder = folder;
    p.position = position;
    // A name too long for the prefix is parked shortened (see fitting_temp_name()): the run
    // record keeps the whole name. The record has it already, written down before this move, and
    // under this very temporary name: the same position and name make the same one.
    bool whole = true;
    p.temp_name = fitting_temp_name(position, item.old_name, whole);
    p.old_name = std::move(item.old_name);
    p.new_name = new_name;
    fs::Directory& dir = dir_of(p);
    // Written down before the move, so that a file once parked is always known to recovery.
    parked_.push_back(std::move(p));
    Parked& entry = parked_.back();
    try {
      dir.rename_no_replace(entry.old_name, dir, entry.temp_name);
    } catch (...) {
      parked_.pop_back();
      throw;
    }
  }

  // An item that asks for a file under a shortened temporary name to be given the old name that
  // name shows (what the page's recovery asks): where the folder of that position keeps a whole
  // name beginning so, the file gets that whole name. It is parked already, so phase 1 leaves it
  // where it is, and put back it stays there.
  bool found_parked(const Item& item, std::size_t folder, const fs::Status& status,
                    const std::string& new_name, std::size_t position) {
    std::string_view shown;
    std::string marker = marker_of(item.old_name, shown);
    if (marker.empty() || shown != new_name) return false;
    fs::Directory& dir = dir_at(folder);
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
    p.marker = std::make_unique<Parked::Marker>(Parked::Marker{std::move(marker), kept[0]});
    note(position, folder, status, item.old_name, kept[0], item.old_name, false);
    parked_.push_back(std::move(p));
    return true;
  }

  // The folder that kept a long old name goes once its file is under a whole name. One that cannot
  // be removed holds no data, and the run does not fail for it.
  void clear_marker(Parked& p) {
    if (!p.marker) return;
    fs::Directory& dir = dir_of(p);
    try {
      dir.open(p.marker->folder)->remove_directory(p.marker->kept);
    } catch (const std::exception&) {
    }
    try {
      dir.remove_directory(p.marker->folder);
    } catch (const std::exception&) {
    }
    p.marker.reset();
  }

  // Puts the parked file of `p` back under its old name (one moved directly from its new name);
  // nothing to do for one found parked.
  void move_back(Parked& p) {
    if (p.temp_name == p.old_name) return;
    fs::Directory& dir = dir_of(p);
    dir.rename_no_replace(p.direct ? p.new_name : p.temp_name, dir, p.old_name);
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
    if (p.direct) {  // under its new name since phase 1: counted in the turn it would be placed
      p.state = Parked::State::placed;
      ++renamed_;
      if (holders_built_) add_holder(k);
      return;
    }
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
    if (holders_built_) add_holder(k);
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

  void add_holder(std::size_t k) {
    const Parked& p = parked_[k];
    holders_.emplace(holder_key(p.folder, p.new_name), k);
    folded_holders_.emplace(holder_key(p.folder, text::lower_key(p.new_name)), k);
  }

  void drop_holder(std::size_t k) {
    const Parked& p = parked_[k];
    holders_.erase(holder_key(p.folder, p.new_name));
    auto [from, to] =
        folded_holders_.equal_range(holder_key(p.folder, text::lower_key(p.new_name)));
    for (auto it = from; it != to; ++it) {
      if (it->second == k) {
        folded_holders_.erase(it);
        break;
      }
    }
  }

  // The placed entry of this run now under `name` in `folder`, or `none`: the one placed under
  // that very spelling, or else, where the file system ignores letter case (Windows, exFAT), the
  // one whose name it takes for `name`.
  std::size_t holder(std::size_t folder, const std::string& name) {
    if (!holders_built_) {
      // Built the first time a chain is followed: a run without one pays nothing.
      for (std::size_t i = 0; i < parked_.size(); ++i)
        if (parked_[i].state == Parked::State::placed) add_holder(i);
      holders_built_ = true;
    }
    auto it = holders_.find(holder_key(folder, name));
    if (it != holders_.end()) return it->second;
    return folded_holder(folder, name);
  }

  // A placement under a name that differs from `name` in letter case alone holds `name` exactly
  // when the file system matched the two: the folder then holds no entry spelled `name` itself
  // (a file system that tells case apart refused `name` for an entry of that very spelling). So
  // the folder is read once, and only for a name that some placement of the run matches so; the
  // end of every chain (no placement of the name at all) costs nothing.
  std::size_t folded_holder(std::size_t folder, const std::string& name) {
    auto [from, to] = folded_holders_.equal_range(holder_key(folder, text::lower_key(name)));
    if (from == to) return none;
    const std::string key = text::lower_key(name);
    std::unordered_set<std::string> spelled;
    try {
      dir_at(folder).entries([&](const fs::DirEntry& e) {
        if (text::lower_key(e.name) == key) spelled.insert(e.name);
      });
    } catch (const std::exception&) {
      return none;  // a folder that cannot be read: nothing is moved on a guess
    }
    if (spelled.count(name)) return none;
    for (auto it = from; it != to; ++it)
      if (spelled.count(parked_[it->second].new_name)) return it->second;
    return none;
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
      drop_holder(chain[c]);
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
    bool stranded = false;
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
      if (p.direct) {  // its old name taken by another program: it stays under its new name
        p.state = Parked::State::placed;
        ++renamed_;
        continue;
      }
      errors_.push_back("Geçici adda kaldı: " + p.temp_name);
      stranded = true;
    }
    parked_.clear();
    // A file left under its temporary name keeps the record, for the recovery to offer.
    if (record_file_ && !stranded) record_file_->remove();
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
  const Moves moves_;
  std::vector<bool> direct_;  // by position: may go to its new name in one move
  std::vector<Item> read_;    // the items read before phase 1, for phase 1
  bool plain_ = false;        // see plan()
  enum class Seen : unsigned char { unknown, present, missing };
  std::vector<Seen> seen_;  // by position: what prepare() found
  Record record_;           // the folders written down, and the entries still to be (record.hpp)
  std::unique_ptr<RecordFile> record_file_;
  PlaceholderNotes placeholder_notes_{record_file_};
  std::vector<bool> recorded_;  // by position: written down in the record
  std::size_t renamed_ = 0;
  std::vector<std::string> errors_;
  std::vector<Folder> folders_;
  std::unordered_map<std::string, std::size_t> folder_index_;
  std::size_t last_folder_ = none;
  std::size_t open_ = 0;   // folders with a handle open
  std::size_t clock_ = 0;  // where make_room() looks next
  std::vector<Parked> parked_;
  std::unordered_map<std::string, std::size_t> holders_;  // see holder()
  // The same by the lower-cased key of the name (see folded_holder()).
  std::unordered_multimap<std::string, std::size_t> folded_holders_;
  bool holders_built_ = false;
  std::vector<std::string> moved_back_;  // old names of placements moved back by a chain
};

// Only building the answer itself can get here (memory); nothing is parked by then.
json failed_to_answer(const std::exception& e) {
  json result;
  result["success"] = false;
  result["error"] = e.what();
  result["renamed"] = 0;
  result["errors"] = json::array();
  return result;
}

}  // namespace

void request_stop(bool stop) noexcept {
  stop_flag.store(stop, std::memory_order_relaxed);
}

json apply_rename(const json& items, fs::FileSystem& fs, const Progress& progress, Moves moves) {
  try {
    return Run(fs, progress, moves).execute(items);
  } catch (const std::exception& e) {
    return failed_to_answer(e);
  }
}

json apply_rename(std::span<const RenameItem> items, fs::FileSystem& fs, const Progress& progress,
                  Moves moves) {
  try {
    return Run(fs, progress, moves).execute(Items(items));
  } catch (const std::exception& e) {
    return failed_to_answer(e);
  }
}

}  // namespace korvane::rename
