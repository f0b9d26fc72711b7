#include "fs/folder_index.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/parallel.hpp"
#include "path/join.hpp"
#include "text/name_fold.hpp"

namespace korvane::fs {
namespace {

std::uint64_t hash_of(std::string_view s) {
  return std::hash<std::string_view>{}(s);
}

// A set of 64-bit hashes, open addressing: a folder of a million entries holds two of them, and
// a node per entry would cost more than the entries' names. A hash found may be another name's;
// the callers then ask the file system, so a collision costs a status and changes no answer.
class HashSet {
 public:
  void build(const std::vector<std::uint64_t>& hashes) {
    std::size_t size = 16;
    while (size < hashes.size() * 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (const std::uint64_t h : hashes) insert(h);
  }
  bool contains(std::uint64_t h) const {
    if (slots_.empty()) return false;
    h = h == 0 ? 1 : h;
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  void insert(std::uint64_t h) {
    h = h == 0 ? 1 : h;
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == h) return;
      if (slots_[i] == 0) {
        slots_[i] = h;
        return;
      }
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// Names whose status the folder's entries cannot answer: "." and "..", which no listing holds;
// a name of several components; a name with "~", which FAT (and NTFS, and Wine) take for the
// short alias of a long name; and on Windows what Win32 reads otherwise than as a name (device
// names, alternate streams, wildcards).
bool ask_the_system(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  for (const char c : name) {
    if (c == '/' || c == '~') return true;
#ifdef _WIN32
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      return true;
#endif
  }
#ifdef _WIN32
  if (name.size() >= 3) {
    std::string head(name.substr(0, 3));
    for (char& c : head)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* device : {"con", "prn", "aux", "nul", "com", "lpt"})
      if (head == device) return true;
  }
#endif
  return false;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct FolderIndex::Impl {
  struct Folder {
    std::string path;
    std::size_t asked = 0;
    bool listed = false;         // the entries below are the folder's
    bool reachable = false;      // a lookup in it answered
    bool answers = false;        // listed and reachable: its entries tell which names are absent
    std::exception_ptr failure;  // of the listing
    std::vector<std::string> names;
    HashSet exact;
    HashSet folded;
    std::unordered_set<std::string_view> spelled;  // made on the first question
    std::once_flag spelled_made;
  };

  explicit Impl(FileSystem& f) : fs(f) {}

  void list(Folder& folder) {
    try {
      fs.list_directory(folder.path, [&](const DirEntry& e) { folder.names.push_back(e.name); });
    } catch (...) {
      folder.names.clear();
      folder.failure = std::current_exception();
      return;
    }
    folder.listed = true;
  }

  // The hashes of the entries' names and of their folding keys.
  static void index(Folder& folder) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(folder.names.size());
    for (const std::string& n : folder.names) hashes.push_back(hash_of(n));
    folder.exact.build(hashes);
    hashes.clear();
    for (const std::string& n : folder.names) {
      const std::string key = text::name_fold_key(n);
      if (!key.empty()) hashes.push_back(hash_of(key));
    }
    folder.folded.build(hashes);
  }

  // One lookup in the folder: refused there (a folder that may be read but not entered), it
  // leaves every name to the statuses, which then fail as they would have.
  void probe(Folder& folder) {
    try {
      folder.reachable = fs.status(path::join_name(folder.path, ".")).kind == Kind::directory;
    } catch (...) {
      folder.reachable = false;
    }
  }

  void prepare(Folder& folder) {
    switch (fs.folder_lookup(folder.path, folder.asked)) {
      case FileSystem::FolderLookup::statuses:
        return;
      case FileSystem::FolderLookup::probe:
        probe(folder);
        return;
      case FileSystem::FolderLookup::read:
        list(folder);
        if (!folder.listed) return;
        index(folder);
        probe(folder);
        // Only a folder whose entries answer absent names is read; a probe alone answers none.
        folder.answers = folder.reachable;
        return;
    }
  }

  FileSystem& fs;
  std::vector<std::unique_ptr<Folder>> folders;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> ids;
  std::string_view last;  // the folder of the last add(), and its id
  std::size_t last_id = 0;
  // Folders first met by spelled() after read(), under the lock.
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Folder>> later;
};

FolderIndex::FolderIndex(FileSystem& fs) : impl_(std::make_unique<Impl>(fs)) {}
FolderIndex::~FolderIndex() = default;

std::size_t FolderIndex::add(std::string_view folder, bool asked) {
  Impl& m = *impl_;
  if (m.folders.empty() || folder != m.last) {
    const auto it = m.ids.find(folder);
    if (it != m.ids.end()) {
      m.last_id = it->second;
    } else {
      m.last_id = m.folders.size();
      auto f = std::make_unique<Impl::Folder>();
      f->path = std::string(folder);
      m.ids.emplace(f->path, m.last_id);
      m.folders.push_back(std::move(f));
    }
    m.last = m.folders[m.last_id]->path;
  }
  if (asked) ++m.folders[m.last_id]->asked;
  return m.last_id;
}

void FolderIndex::read() {
  Impl& m = *impl_;
  std::vector<Impl::Folder*> asked;
  for (const auto& f : m.folders)
    if (f->asked > 0) asked.push_back(f.get());
  (void)for_each_item(asked.size(), m.fs.concurrent_status(),
                      [&](std::size_t i) { m.prepare(*asked[i]); });
}

bool FolderIndex::absent(std::size_t id, std::string_view name) const {
  const Impl::Folder& f = *impl_->folders[id];
  if (!f.answers || ask_the_system(name) || f.exact.contains(hash_of(name))) return false;
  const std::string key = text::name_fold_key(name);
  return !key.empty() && !f.folded.contains(hash_of(key));
}

bool FolderIndex::reachable(std::size_t id) const {
  return impl_->folders[id]->reachable;
}

bool FolderIndex::unspelled(std::size_t id, std::string_view name) const {
  const Impl::Folder& f = *impl_->folders[id];
  return f.answers && !f.exact.contains(hash_of(name));
}

bool FolderIndex::spelled(const std::string& folder, std::string_view name) {
  Impl& m = *impl_;
  Impl::Folder* f = nullptr;
  const auto it = m.ids.find(folder);
  if (it != m.ids.end() && (m.folders[it->second]->listed || m.folders[it->second]->failure)) {
    f = m.folders[it->second].get();
  } else {
    const std::lock_guard<std::mutex> lock(m.mutex);
    auto& slot = m.later[folder];
    if (!slot) {
      slot = std::make_unique<Impl::Folder>();
      slot->path = folder;
      m.list(*slot);
    }
    f = slot.get();
  }
  if (f->failure) std::rethrow_exception(f->failure);
  std::call_once(f->spelled_made, [f] {
    f->spelled.reserve(f->names.size());
    for (const std::string& n : f->names) f->spelled.insert(n);
  });
  return f->spelled.count(name) > 0;
}

}  // namespace korvane::fs
