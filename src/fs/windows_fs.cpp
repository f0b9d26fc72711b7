// The file system on Windows: Win32 calls on UTF-16 paths. Texts in the program are UTF-8; a name
// holding a lone surrogate (possible in NTFS) is carried as the three bytes of that surrogate
// (WTF-8), so no name is lost on the way to the page and back.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

#include "fs/native_fs.hpp"
#include "text/text.hpp"

namespace korvane::fs::detail {
namespace {

// UTF-8 (lone surrogates allowed) to UTF-16. Bytes that do not decode become U+FFFD: Windows
// names are UTF-16, so such bytes cannot name an existing entry anyway.
std::wstring widen(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xF0 && c < 0xF5 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        len = 1;
        break;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

// UTF-16 to UTF-8, a lone surrogate written as its own three bytes.
std::string narrow(const wchar_t* w, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
      ++i;
    }
    text::append_code_point(out, cp);
  }
  return out;
}
std::string narrow(const std::wstring& w) {
  return narrow(w.data(), w.size());
}

// The outcomes under which a path cannot name an existing entry: nothing there, a component that
// is no folder, a dangling or looping link, a drive that is not ready, a name or syntax the
// system does not accept.
bool means_missing(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_INVALID_REPARSE_DATA:
      return true;
    default:
      return false;
  }
}

int errno_of(DWORD e) {
  switch (e) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

std::string message_of(DWORD e) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out = n && buf ? narrow(buf, n) : "Windows error " + std::to_string(e);
  if (buf) ::LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

// Our own words for the usual refusals, the system's text for the rest.
std::string text_of(DWORD e) {
  int usual = errno_of(e);
  switch (e) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      usual = EBUSY;
      break;
    case ERROR_WRITE_PROTECT:
      usual = EROFS;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      usual = ENOSPC;
      break;
    case ERROR_NOT_SAME_DEVICE:
      usual = EXDEV;
      break;
    default:
      break;
  }
  if (const char* text = usual_error_text(usual)) return text;
  return message_of(e);
}

[[noreturn]] void fail(DWORD e, const std::string& path) {
  throw FsError(errno_of(e), path, text_of(e));
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// The absolute form the system itself would use ("." and ".." applied, "/" made "\"), with the
// prefix that lifts the length limit where the path needs it. Empty when the text cannot be
// made a path at all.
std::wstring system_path(const std::string& path) {
  const std::wstring w = widen(path.empty() ? std::string(".") : path);
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return {};
  full.resize(n);
  if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path as the program writes it, without the long-path prefix.
std::string plain(std::wstring w) {
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    w = L"\\\\" + w.substr(8);
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    w = w.substr(4);
  }
  return narrow(w);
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

}  // namespace

Status NativeFs::status(const std::string& path) {
  if (has_nul(path)) return {};
  const std::wstring p = system_path(path);
  if (p.empty()) return {};
  Handle h(open_for_attributes(p));
  if (!h.ok()) {
    const DWORD e = ::GetLastError();
    if (means_missing(e)) return {};
    if (e == ERROR_SHARING_VIOLATION) {
      // Held open without sharing (a page file): the folder's listing still tells of it.
      WIN32_FIND_DATAW d;
      DWORD fe = 0;
      if (!find_one(p, d, fe)) {
        if (means_missing(fe)) return {};
        fail(fe, path);
      }
      Status s;
      s.kind = type_of(d) == EntryType::directory ? Kind::directory : Kind::regular;
      s.size = (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
      return s;
    }
    fail(e, path);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h.get(), &info)) fail(::GetLastError(), path);
  Status s;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    s.kind = Kind::directory;
  } else if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
    s.kind = Kind::other;  // a device such as NUL or CON
  } else {
    s.kind = Kind::regular;
  }
  s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.device = info.dwVolumeSerialNumber;
  s.file_number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return s;
}

std::string NativeFs::canonical(const std::string& path) {
  std::wstring full = has_nul(path) ? std::wstring() : system_path(path);
  if (full.empty()) return path;
  // The longest part that exists is resolved by the system; the rest stays as written.
  std::wstring rest;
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
      return plain(out + rest);
    }
    const DWORD e = ::GetLastError();
    if (e == ERROR_CANT_RESOLVE_FILENAME) fail(e, path);
    if (!means_missing(e)) fail(e, path);
    const std::size_t cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut + 1 >= full.size()) return plain(full + rest);
    const std::wstring parent = full.substr(0, cut);
    // Stop above the root of a drive or share: nothing of the path exists.
    if (parent.size() <= 3 || parent.back() == L':' || parent.back() == L'?')
      return plain(full + rest);
    rest = rest.empty() ? full.substr(cut + 1) : full.substr(cut + 1) + L"\\" + rest;
    full = parent;
  }
}

void NativeFs::list_directory(const std::string& path,
                              const std::function<void(const DirEntry&)>& each) {
  if (has_nul(path)) fail(ERROR_PATH_NOT_FOUND, path);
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
    fail(e, path);
  }
  DirEntry entry{std::string(), EntryType::unknown};
  DWORD err = 0;
  try {
    do {
      const wchar_t* n = d.cFileName;
      if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
      entry.name = narrow(n, std::wcslen(n));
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
  // Long paths are lifted by the prefix, so the path-based calls serve a walk of any depth.
  return FileSystem::open_directory(path);
}

// The rename works by path on Windows: renaming relative to an open folder takes a handle of the
// file itself opened relative to that folder, which only the native NT calls offer. The limit that
// follows is that a folder replaced by a junction while a run goes on would redirect the rest of
// the run to the junction's target; the no-replace rename still never replaces a file there.
std::unique_ptr<Directory> NativeFs::open_to_rename(const std::string& path) {
  return FileSystem::open_directory(path);
}

void NativeFs::create_directory(const std::string& path) {
  const std::wstring p = has_nul(path) ? std::wstring() : system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  if (!::CreateDirectoryW(p.c_str(), nullptr)) fail(::GetLastError(), path);
}

void NativeFs::remove_directory(const std::string& path) {
  const std::wstring p = has_nul(path) ? std::wstring() : system_path(path);
  if (p.empty()) fail(ERROR_INVALID_NAME, path);
  if (!::RemoveDirectoryW(p.c_str())) fail(::GetLastError(), path);
}

bool is_link_path(const std::string& path) {
  if (has_nul(path)) return false;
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
