#ifdef _WIN32

#include "fs/windows_support.hpp"

#include <cerrno>

#include "fs/native_fs.hpp"
#include "path/windows.hpp"
#include "text/names.hpp"

namespace korvane::fs::detail {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

std::optional<std::wstring> to_wide(std::string_view wtf8) {
  if (wtf8.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<std::u16string> u = text::wtf8_to_utf16(wtf8);
  if (!u) return std::nullopt;
  return std::wstring(reinterpret_cast<const wchar_t*>(u->data()), u->size());
}

std::string from_wide(const wchar_t* w, std::size_t n) {
  return text::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

namespace {

// The working folder, in the program's form; for a path relative to another drive ("D:a"), that
// drive's own working folder, which the system keeps for each drive. A drive name alone has no
// component the system's normalisation could change.
std::string working_folder(const std::string& path) {
  std::wstring w;
  if (path::windows_path_kind(path) == path::WindowsPathKind::drive_relative) {
    const wchar_t drive[3] = {static_cast<wchar_t>(path[0]), L':', L'\0'};
    DWORD n = ::GetFullPathNameW(drive, 0, nullptr, nullptr);
    if (n == 0) return {};
    w.assign(n, L'\0');
    n = ::GetFullPathNameW(drive, n, w.data(), nullptr);
    if (n == 0 || n >= w.size()) return {};
    w.resize(n);
  } else {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    w.assign(n, L'\0');
    n = ::GetCurrentDirectoryW(n, w.data());
    if (n == 0 || n >= w.size()) return {};
    w.resize(n);
  }
  return from_wide(w.data(), w.size());
}

}  // namespace

std::wstring system_path(const std::string& path) {
  // The text must name something before anything else is asked (see to_wide).
  if (!to_wide(path)) return {};
  // Our own normalisation only ("." and "..", separators): the system's would strip trailing
  // dots and spaces and read device names as devices, so that "notes." led to "notes".
  std::string long_form;
  const path::WindowsPathKind kind = path::windows_path_kind(path);
  if (kind == path::WindowsPathKind::drive_absolute || kind == path::WindowsPathKind::unc ||
      kind == path::WindowsPathKind::verbatim) {
    long_form = path::windows_long_path(path, {});
  } else {
    const std::string cwd = working_folder(path);
    if (cwd.empty()) return {};
    long_form = path::windows_long_path(path, cwd);
  }
  if (long_form.empty()) return {};
  return to_wide(long_form).value_or(std::wstring());
}

std::string plain_path(std::wstring w) {
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    w = L"\\\\" + w.substr(8);
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    w = w.substr(4);
  }
  return from_wide(w.data(), w.size());
}

// Nothing there, a component that is no folder, a dangling or looping link, a drive that is not
// ready, a name or syntax the system does not accept.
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
      return EACCES;
    // Held open by another program: busy, as the words for it say, not a refusal of access.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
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
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

namespace {

std::string message_of(DWORD e) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, e, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out = n && buf ? from_wide(buf, n) : "Windows hatası " + std::to_string(e);
  if (buf) ::LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

}  // namespace

// Our own words for the usual refusals, the system's text for the rest.
std::string text_of(DWORD e) {
  if (const char* text = usual_error_text(errno_of(e))) return text;
  return message_of(e);
}

}  // namespace korvane::fs::detail

#endif  // _WIN32
