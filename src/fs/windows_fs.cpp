// The file system on Windows: Win32 calls on UTF-16 paths. Names in the program are WTF-8 (see
// text/names.hpp): a name holding a lone surrogate (possible in NTFS) is carried as the three bytes
// of that surrogate, so no name is lost on the way to the page and back.
#ifdef _WIN32

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

#include "fs/native_fs.hpp"
#include "fs/windows_support.hpp"

#include <winternl.h>

namespace korvane::fs::detail {
namespace {

[[noreturn]] void fail(DWORD e, const std::string& path) {
  throw FsError(errno_of(e), path, text_of(e));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opened only to read attributes, links and junctions followed; folders need the backup flag.
HANDLE open_for_attributes(const std::wstring& p) {
  return ::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_link_tag(const WIN32_FIND_DATAW& d) {
  return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryType type_of(const WIN32_FIND_DATAW& d) {
  // Symbolic links and junctions alike are links: never entered, judged through what they name.
  if (is_link_tag(d)) return EntryType::symlink;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::directory;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryType::other;
  return EntryType::regular;
}

// The search of one entry by its own name: what the folder's listing says of it.
bool find_one(const std::wstring& p, WIN32_FIND_DATAW& d, DWORD& err) {
  HANDLE h = ::FindFirstFileExW(p.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    err = ::GetLastError();
    return false;
  }
  ::FindClose(h);
  return true;
}

// Folders reached by path, for the rename (see open_to_rename); a subfolder is entered only when
// it is one, and never through a link or junction (what opening relative to a folder refuses on
// POSIX).
class WindowsDirectory final : public PathDirectory {
 public:
  using PathDirectory::PathDirectory;
  std::unique_ptr<Directory> open(const std::string& name) override {
    std::string p = path::join_name(path_, name);
    const Status s = fs_.status(p);
    if (s.kind == Kind::missing) fail(ERROR_PATH_NOT_FOUND, p);
    if (s.kind != Kind::directory || is_link_path(p)) fail(ERROR_DIRECTORY, p);
    return std::make_unique<WindowsDirectory>(fs_, std::move(p));
  }
};

Status status_of(HANDLE h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) fail(::GetLastError(), path);
  Status s;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    s.kind = Kind::directory;
  } else if (::GetFileType(h) != FILE_TYPE_DISK) {
    s.kind = Kind::other;  // a device such as NUL or CON
  } else {
    s.kind = Kind::regular;
  }
  s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.device = info.dwVolumeSerialNumber;
  s.file_number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return s;
}

// Whether an entry may be opened relative to its folder by this name: one component, neither
// "." nor "..", which the system would not read as a name.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/") == std::string::npos;
}

// Opens the entry `name` of the folder `dir` by its name alone, as the system's own calls do
// relative to an open folder: the cost does not grow with the depth of the folder, and no path
// is rebuilt and parsed again for every entry. Letter case is ignored as the Win32 calls ignore
// it. Returns null with `err` set (a Windows error) when it cannot be opened.
HANDLE open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG options,
                     DWORD& err) {
  UNICODE_STRING u;
  u.Buffer = const_cast<wchar_t*>(name.c_str());
  u.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  u.MaximumLength = u.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = nullptr;
  const NTSTATUS st = ::NtCreateFile(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
      options | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (st < 0) {
    err = ::RtlNtStatusToDosError(st);
    return nullptr;
  }
  return h;
}

class NtHandle {
 public:
  explicit NtHandle(HANDLE h) : h_(h) {}
  ~NtHandle() {
    if (h_) ::CloseHandle(h_);
  }
  NtHandle(const NtHandle&) = delete;
  NtHandle& operator=(const NtHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool link_attributes(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// A folder held open for a walk: its entries read from its handle and every entry opened
// relative to it by name. A walk so costs the same at every depth; by full paths each call made
// the system parse and look up the whole path again, which grew faster than the square of the
// depth. What is not a plain name ("." or "..") goes by path.
class HandleDirectory final : public PathDirectory {
 public:
  HandleDirectory(FileSystem& fs, HANDLE h, std::string path)
      : PathDirectory(fs, std::move(path)), h_(h) {}
  ~HandleDirectory() override { ::CloseHandle(h_); }
  HandleDirectory(const HandleDirectory&) = delete;
  HandleDirectory& operator=(const HandleDirectory&) = delete;

  void entries(const std::function<void(const DirEntry&)>& each) override {
    // Aligned for the records, which hold 64-bit members.
    constexpr std::size_t kBuffer = 64 * 1024;
    std::unique_ptr<std::uint64_t[]> buf(new std::uint64_t[kBuffer / sizeof(std::uint64_t)]);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    DirEntry entry{std::string(), EntryType::unknown};
    for (;;) {
      if (!::GetFileInformationByHandleEx(h_, kind, buf.get(), kBuffer)) {
        const DWORD e = ::GetLastError();
        // An empty drive root has no entries at all, not even "." and "..".
        if (e == ERROR_NO_MORE_FILES ||
            (e == ERROR_FILE_NOT_FOUND && kind == FileIdBothDirectoryRestartInfo))
          return;
        fail(e, path_);
      }
      kind = FileIdBothDirectoryInfo;
      const char* at = reinterpret_cast<const char*>(buf.get());
      for (;;) {
        const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        const std::size_t n = d->FileNameLength / sizeof(wchar_t);
        const wchar_t* name = d->FileName;
        const bool dots = name[0] == L'.' && (n == 1 || (n == 2 && name[1] == L'.'));
        if (!dots) {
          // The listing's own record, as the search by path gives it (the reparse tag of a
          // link in EaSize).
          WIN32_FIND_DATAW f{};
          f.dwFileAttributes = d->FileAttributes;
          f.dwReserved0 = d->EaSize;
          entry.name = from_wide(name, n);
          entry.type = type_of(f);
          each(entry);
        }
        if (d->NextEntryOffset == 0) break;
        at += d->NextEntryOffset;
      }
    }
  }

  Status status(const std::string& name) override {
    if (name.empty() || name == ".") return status_of(h_, path_);
    if (!plain_name(name)) return fs_.status(path::join_name(path_, name));
    const std::optional<std::wstring> w = to_wide(name);
    if (!w) return {};
    DWORD e = 0;
    NtHandle h(open_relative(h_, *w, FILE_READ_ATTRIBUTES, 0, e));
    if (!h.get()) {
      if (means_missing(e)) return {};
      // Held open without sharing, and the like: the path-based call knows what to ask then.
      return fs_.status(path::join_name(path_, name));
    }
    return status_of(h.get(), path::join_name(path_, name));
  }

  bool is_link(const std::string& name) override {
    if (!plain_name(name)) return is_link_path(path::join_name(path_, name));
    const std::optional<std::wstring> w = to_wide(name);
    if (!w) return false;
    DWORD e = 0;
    NtHandle h(open_relative(h_, *w, FILE_READ_ATTRIBUTES, FILE_OPEN_REPARSE_POINT, e));
    if (!h.get()) {
      if (means_missing(e)) return false;
      return is_link_path(path::join_name(path_, name));
    }
    return link_attributes(h.get());
  }

  std::unique_ptr<Directory> open(const std::string& name) override {
    std::string p = path::join_name(path_, name);
    if (!plain_name(name)) return fs_.open_directory(p);
    const std::optional<std::wstring> w = to_wide(name);
    if (!w) fail(ERROR_PATH_NOT_FOUND, p);
    DWORD e = 0;
    // The entry itself, never what a link or junction names.
    HANDLE h = open_relative(h_, *w, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, e);
    if (!h) fail(e, p);
    auto dir = std::make_unique<HandleDirectory>(fs_, h, std::move(p));
    if (link_attributes(h)) fail(ERROR_DIRECTORY, dir->path());
    return dir;
  }

 private:
  HANDLE h_;
};

}  // namespace

Status NativeFs::status(const std::string& path) {
  // The empty text names nothing (it is not the working folder), and text that cannot name a file
  // (see to_wide) names nothing that exists.
  if (path.empty()) return {};
  const std::wstring p = system_path(path);
  if (p.empty()) return {};
  Handle h(open_for_attributes(p));
  if (!h.ok()) {
    const DWORD e = ::GetLastError();
    if (means_missing(e)) return {};
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) {
      // Held open without sharing (a page file), or an entry whose own attributes may not be
      // read (a folder closed to this user, which POSIX systems still stat through its parent):
      // the folder's listing still tells of it. A link is not followed so, and stays refused.
      WIN32_FIND_DATAW d;
      DWORD fe = 0;
      if (!find_one(p, d, fe)) {
        if (means_missing(fe)) return {};
        fail(fe == ERROR_ACCESS_DENIED || fe == ERROR_SHARING_VIOLATION ? fe : e, path);
      }
      if (e == ERROR_ACCESS_DENIED && type_of(d) == EntryType::symlink) fail(e, path);
      Status s;
      s.kind = type_of(d) == EntryType::directory ? Kind::directory : Kind::regular;
      s.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
      return s;
    }
    fail(e, path);
  }
  return status_of(h.get(), path);
}

std::string NativeFs::canonical(const std::string& path) {
  std::wstring full = system_path(path);
  if (full.empty()) return path;
  // The longest part that exists is resolved by the system; the rest stays as written.
  std::wstring rest;
  // What is left when nothing more of the path exists: the missing part as written.
  const auto as_written = [&] { return plain_path(rest.empty() ? full : full + L"\\" + rest); };
  for (;;) {
    Handle h(open_for_attributes(full));
    if (h.ok()) {
      DWORD n = ::GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
      std::wstring out(n, L'\0');
      if (n) n = ::GetFinalPathNameByHandleW(h.get(), out.data(), n, FILE_NAME_NORMALIZED);
      if (n && n < out.size()) {
        out.resize(n);
      } else {
        out = full;  // some drives (subst, RAM disks) give no final name: keep the full form
      }
      if (!rest.empty() && out.back() != L'\\') out += L'\\';
      return plain_path(out + rest);
    }
    const DWORD e = ::GetLastError();
    if (e == ERROR_CANT_RESOLVE_FILENAME) fail(e, path);
    if (!means_missing(e)) fail(e, path);
    const std::size_t cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut + 1 >= full.size()) return as_written();
    const std::wstring parent = full.substr(0, cut);
    // Stop above the root of a drive or share: nothing of the path exists.
    if (parent.size() <= 3 || parent.back() == L':' || parent.back() == L'?') return as_written();
    rest = rest.empty() ? full.substr(cut + 1) : full.substr(cut + 1) + L"\\" + rest;
    full = parent;
  }
}

void NativeFs::list_directory(const std::string& path,
                              const std::function<void(const DirEntry&)>& each) {
  std::wstring p = system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  if (p.back() != L'\\') p += L'\\';
  p += L'*';
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileExW(p.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return;  // an empty drive root has no entries at all
    // A file where a folder was asked for: the systems differ in what they answer (a bad name,
    // a path not found), so it is asked once more of the entry itself.
    const std::wstring entry = p.substr(0, p.size() - 2);
    const DWORD attributes = ::GetFileAttributesW(entry.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      fail(ERROR_DIRECTORY, path);
    fail(e, path);
  }
  DirEntry entry{std::string(), EntryType::unknown};
  DWORD err = 0;
  try {
    do {
      const wchar_t* n = d.cFileName;
      if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
      entry.name = from_wide(n, std::wcslen(n));
      entry.type = type_of(d);
      each(entry);
    } while (::FindNextFileW(h, &d));
    err = ::GetLastError();
  } catch (...) {
    ::FindClose(h);
    throw;
  }
  ::FindClose(h);
  if (err != ERROR_NO_MORE_FILES) fail(err, path);
}

std::unique_ptr<Directory> NativeFs::open_directory(const std::string& path) {
  const std::wstring p = system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  HANDLE h = ::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(::GetLastError(), path);
  auto dir = std::make_unique<HandleDirectory>(*this, h, path);
  // A file where a folder was asked for: refused as listing it would be.
  if (status_of(h, path).kind != Kind::directory) fail(ERROR_DIRECTORY, path);
  return dir;
}

// The rename works by path on Windows: renaming relative to an open folder takes a handle of the
// file itself opened relative to that folder, which only the native NT calls offer. The limit that
// follows is that a folder replaced by a junction while a run goes on would redirect the rest of
// the run to the junction's target; the no-replace rename still never replaces a file there.
//
// Nor are the run's folders held open by handle: a folder with a handle open below it cannot be
// renamed on Windows, and a batch may rename a folder and the files inside it.
std::unique_ptr<Directory> NativeFs::open_to_rename(const std::string& path) {
  return std::make_unique<WindowsDirectory>(*this, path);
}

void NativeFs::create_directory(const std::string& path) {
  const std::wstring p = system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  if (!::CreateDirectoryW(p.c_str(), nullptr)) fail(::GetLastError(), path);
}

void NativeFs::remove_directory(const std::string& path) {
  const std::wstring p = system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  if (!::RemoveDirectoryW(p.c_str())) fail(::GetLastError(), path);
}

bool is_link_path(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring p = system_path(path);
  if (p.empty()) return false;
  WIN32_FIND_DATAW d;
  DWORD e = 0;
  if (find_one(p, d, e)) return is_link_tag(d);
  if (means_missing(e)) return false;
  fail(e, path);
}

}  // namespace korvane::fs::detail

#endif  // _WIN32
