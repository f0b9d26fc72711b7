#include "listing/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fs/parallel.hpp"
#include "listing/path.hpp"
#include "text/text.hpp"

namespace korvane::listing {
namespace {

constexpr const char* kNotFound = "Klasör bulunamadı.";

// An object with room for `n` members. The members of an ordered object are pairs with a const
// key, which the vector copies rather than moves when it grows: a result that grew after holding
// the file list would copy every record.
json object_of(std::size_t n) {
  json o = json::object();
  o.get_ref<json::object_t&>().reserve(n);
  return o;
}

Listing failure(std::string error) {
  Listing out;
  out.success = false;
  out.error = std::move(error);
  return out;
}

// Sort keys: the lower-case mapping of each name, all in one buffer. Plain ASCII, by far the
// common case, maps letter by letter without a trip through the Unicode tables, and a name that
// is its own key is not copied at all.
class SortKeys {
 public:
  void add(const std::string& name) {
    bool ascii = true, lower = true;
    for (const char byte : name) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      if (c >= 'A' && c <= 'Z') lower = false;
    }
    if (ascii && lower) {
      spans_.push_back({0, name.size(), &name});
      return;
    }
    const std::size_t at = buffer_.size();
    if (ascii) {
      for (char c : name) buffer_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      buffer_ += text::lower_key(name);
    }
    spans_.push_back({at, buffer_.size() - at, nullptr});
  }

  // The order in which the names go, equal keys keeping the order in which they were added.
  std::vector<std::uint32_t> order() const {
    struct Entry {
      std::string_view key;
      std::uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      const Span& s = spans_[i];
      const std::string_view key =
          s.own ? std::string_view(*s.own) : std::string_view(buffer_).substr(s.at, s.size);
      entries.push_back({key, static_cast<std::uint32_t>(i)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<std::uint32_t> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.push_back(e.index);
    return out;
  }

 private:
  struct Span {
    std::size_t at, size;
    const std::string* own;  // the name itself, when it is its own key
  };
  std::string buffer_;
  std::vector<Span> spans_;
};

bool refused(const fs::FsError& e) {
  return e.code() == EACCES || e.code() == EPERM;
}

// A failure while reading one entry's status inside a listing, kept apart from a failure of the
// listing itself (only the latter may be a refusal that a walk passes over).
struct EntryFailure {
  fs::FsError error;
};

// A file kept by step 4: its folder (an index into the folder texts), its name and its size.
struct Kept {
  std::size_t dir;
  std::string name;
  std::uint64_t size;
};

class Gatherer {
 public:
  Gatherer(bool walk, bool concurrent, const Progress& progress)
      : walk_(walk), concurrent_(concurrent), progress_(progress) {}

  std::vector<std::string> dirs;  // folder texts that hold kept files
  std::vector<Kept> kept;

  // Reads one folder's entries: keeps its files and, when walking, returns its subfolders in
  // listing order. Throws fs::FsError for a failure of the listing, EntryFailure for an entry.
  std::vector<std::string> read(fs::Directory& dir, const std::string& path) {
    std::vector<fs::DirEntry> entries;
    dir.entries([&](const fs::DirEntry& e) { entries.push_back(e); });

    // The statuses first, all at once where the file system allows (the sizes of a big folder
    // are most of a listing's time), then the entries in their order, as if each status had been
    // read in its turn: a failing one ends the folder there.
    const auto needs_status = [](fs::EntryType t) {
      return t == fs::EntryType::regular || t == fs::EntryType::symlink ||
             t == fs::EntryType::unknown;
    };
    std::vector<fs::Status> statuses(entries.size());
    const std::optional<fs::ItemFailure> failed =
        fs::for_each_item(entries.size(), concurrent_, [&](std::size_t i) {
          if (needs_status(entries[i].type)) statuses[i] = dir.status(entries[i].name);
        });

    std::vector<std::string> subs;
    std::size_t dir_index = SIZE_MAX;
    const auto keep = [&](std::string name, std::uint64_t size) {
      if (dir_index == SIZE_MAX) {
        dir_index = dirs.size();
        dirs.push_back(path);
      }
      kept.push_back({dir_index, std::move(name), size});
      if (progress_ && (kept.size() & 1023) == 0) progress_("list", kept.size(), 0);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
      fs::DirEntry& e = entries[i];
      try {
        if (failed && failed->index == i) std::rethrow_exception(failed->error);
        const fs::Status& s = statuses[i];
        switch (e.type) {
          case fs::EntryType::regular:
            // The listing already says it is a file; this is the reading of its size. A file
            // gone by now has vanished between the listing and that reading.
            if (s.kind == fs::Kind::missing) {
              const std::string p = join_normalised(path, e.name);
              throw fs::FsError(ENOENT, p, fs::error_text(ENOENT));
            }
            if (s.kind == fs::Kind::regular) keep(std::move(e.name), s.size);
            break;
          case fs::EntryType::directory:
            if (walk_) subs.push_back(std::move(e.name));
            break;
          case fs::EntryType::symlink:
            // Kept when it leads to a file; a link to a folder is never entered.
            if (s.kind == fs::Kind::regular) keep(std::move(e.name), s.size);
            break;
          case fs::EntryType::unknown:
            if (s.kind == fs::Kind::regular) {
              keep(std::move(e.name), s.size);
            } else if (s.kind == fs::Kind::directory && walk_ && !dir.is_link(e.name)) {
              subs.push_back(std::move(e.name));
            }
            break;
          case fs::EntryType::other:
            break;
        }
      } catch (const fs::FsError& err) {
        // A failing entry ends the whole listing.
        throw EntryFailure{err};
      }
    }
    return subs;
  }

 private:
  bool walk_;
  bool concurrent_;
  const Progress& progress_;
};

// One folder of the walk whose subfolders are still to come.
struct Frame {
  std::unique_ptr<fs::Directory> dir;  // released when too many are open; reopened by its path
  std::string path;
  std::vector<std::string> subs;
  std::size_t next = 0;
};

// Folders left open at once during a walk. A deeper walk reopens the shallower folders by path
// when it returns to them, so a tree of any depth never runs out of descriptors.
constexpr std::size_t kMaxOpen = 128;

// The depth-first walk: a folder's entries, then each subfolder's whole walk in listing order.
// The stack lives on the heap; a folder with no subfolders left is dropped before its last
// subfolder is walked, so a deep chain keeps one frame.
void walk(fs::FileSystem& fs, const std::string& folder, Gatherer& g) {
  std::vector<Frame> stack;
  std::size_t open_count = 0;
  std::size_t lowest_open = 0;  // no frame below this index holds an open folder
  const auto push = [&](std::unique_ptr<fs::Directory> dir, std::string path,
                        std::vector<std::string> subs) {
    if (subs.empty()) return;
    stack.push_back({std::move(dir), std::move(path), std::move(subs), 0});
    ++open_count;
    while (open_count > kMaxOpen && lowest_open < stack.size() - 1) {
      if (stack[lowest_open].dir) {
        stack[lowest_open].dir.reset();
        --open_count;
      }
      ++lowest_open;
    }
  };

  {
    std::unique_ptr<fs::Directory> top;
    try {
      top = fs.open_directory(folder);
    } catch (const fs::FsError& e) {
      if (!refused(e)) throw;
      return;
    }
    fs::Directory& ref = *top;
    try {
      std::vector<std::string> subs = g.read(ref, folder);
      push(std::move(top), folder, std::move(subs));
    } catch (const fs::FsError& e) {
      if (!refused(e)) throw;
    }
  }
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (!f.dir) {
      f.dir = fs.open_directory(f.path);
      ++open_count;
      lowest_open = std::min(lowest_open, stack.size() - 1);
    }
    const std::string& name = f.subs[f.next++];
    std::string path = join_normalised(f.path, name);
    std::unique_ptr<fs::Directory> child;
    try {
      child = f.dir->open(name);
    } catch (const fs::FsError& e) {
      if (!refused(e)) throw;
    }
    if (f.next == f.subs.size()) {
      stack.pop_back();  // nothing of it is needed any more
      --open_count;
      lowest_open = std::min(lowest_open, stack.size());
    }
    if (!child) continue;
    fs::Directory& ref = *child;
    try {
      std::vector<std::string> subs = g.read(ref, path);
      push(std::move(child), std::move(path), std::move(subs));
    } catch (const fs::FsError& e) {
      if (!refused(e)) throw;
    }
  }
}

// Steps 3 to 6 of a listing: gather, keep, sort and build. Throws on any failure.
std::vector<FileRecord> gather(fs::FileSystem& fs, const std::string& folder, bool subfolders,
                               const Progress& progress) {
  Gatherer g(subfolders, fs.concurrent_status(), progress);
  if (subfolders) {
    walk(fs, folder, g);
  } else {
    std::unique_ptr<fs::Directory> dir = fs.open_directory(folder);
    g.read(*dir, folder);
  }
  if (progress) progress("list", g.kept.size(), 0);

  std::vector<std::uint32_t> order;
  {
    SortKeys keys;
    for (const Kept& k : g.kept) keys.add(k.name);
    order = keys.order();
  }

  std::vector<FileRecord> files;
  files.reserve(order.size());
  for (std::uint32_t i : order) {
    Kept& k = g.kept[i];
    const std::string& dir = g.dirs[k.dir];
    std::string path = join_normalised(dir, k.name);
    files.push_back({std::move(path), std::move(k.name), dir, k.size});
  }
  return files;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

json to_json(const Listing& listing) {
  if (!listing.success) {
    json out = object_of(2);
    out["success"] = false;
    out["error"] = listing.error;
    return out;
  }
  json files = json::array();
  files.get_ref<json::array_t&>().reserve(listing.files.size());
  for (const FileRecord& f : listing.files) {
    const auto [stem, ext] = split_extension(f.name);
    json rec = object_of(6);
    auto& o = rec.get_ref<json::object_t&>();
    o.emplace("path", f.path);
    o.emplace("name", f.name);
    o.emplace("stem", std::string(stem));
    o.emplace("ext", std::string(ext));
    o.emplace("dir", f.dir);
    o.emplace("size", f.size);
    files.push_back(std::move(rec));
  }
  json out = object_of(3);
  out["success"] = true;
  out["files"] = std::move(files);
  if (listing.folder) out["folder"] = *listing.folder;
  return out;
}

json list_folder(const json& folder_path, const json& include_subfolders, fs::FileSystem& fs,
                 const Progress& progress) {
  return to_json(list_folder_records(folder_path, include_subfolders, fs, progress));
}

json list_files(const json& paths, fs::FileSystem& fs, const Progress& progress) {
  return to_json(list_files_records(paths, fs, progress));
}

Listing list_folder_records(const json& folder_path, const json& include_subfolders,
                            fs::FileSystem& fs, const Progress& progress) {
  if (!folder_path.is_string()) throw std::invalid_argument("folder_path bir metin olmalı");
  bool subfolders = false;
  if (include_subfolders.is_boolean()) {
    subfolders = include_subfolders.get<bool>();
  } else if (!include_subfolders.is_null()) {
    throw std::invalid_argument("include_subfolders true ya da false olmalı");
  }
  std::string folder = normalise(folder_path.get_ref<const std::string&>());

  // The directory test: a failure other than "nothing there" is not caught here.
  if (fs.status(folder).kind != fs::Kind::directory) return failure(kNotFound);

  Listing out;
  try {
    out.files = gather(fs, folder, subfolders, progress);
  } catch (const EntryFailure& e) {
    return failure(e.error.what());
  } catch (const std::exception& e) {
    return failure(e.what());
  }
  out.folder = std::move(folder);
  return out;
}

Listing list_files_records(const json& paths, fs::FileSystem& fs, const Progress& progress) {
  if (!paths.is_null() && !paths.is_array()) throw std::invalid_argument("paths bir liste olmalı");
  Listing out;
  std::vector<FileRecord>& files = out.files;
  if (paths.is_array()) {
    std::size_t done = 0;
    for (const json& p : paths) {
      if (!p.is_string()) throw std::invalid_argument("paths yalnızca metin içermeli");
      std::string path = normalise(p.get_ref<const std::string&>());
      // One reading gives both the file test and the size, so the record is of one moment.
      const fs::Status s = fs.status(path);
      if (s.kind == fs::Kind::regular) {
        std::string name = last_component(path);
        std::string dir = parent(path);
        files.push_back({std::move(path), std::move(name), std::move(dir), s.size});
      }
      if (progress && (++done & 1023) == 0) progress("list", files.size(), 0);
    }
  }
  return out;
}

}  // namespace korvane::listing
