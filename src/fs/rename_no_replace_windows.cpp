// The rename that never replaces, on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING
// refuses an existing new name by itself (ERROR_ALREADY_EXISTS), and without
// MOVEFILE_COPY_ALLOWED it never turns into a copy and a delete across volumes, which a kill in
// between could leave half done.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <string>

#include "fs/fs.hpp"
#include "fs/native_fs.hpp"
#include "fs/rename_no_replace.hpp"

namespace korvane::fs {
namespace {

// UTF-8 to UTF-16. A byte that does not decode (carried as itself, see text.hpp) becomes the lone
// surrogate U+DC80 + (byte - 0x80), which NTFS keeps in a name as it is.
std::wstring widen(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    char32_t cp = 0;
    bool ok = len != 0 && i + len <= n;
    if (ok) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len && ok; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
      static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    }
    if (!ok) {
      out.push_back(c < 0x80 ? wchar_t(c) : wchar_t(0xDC00 + c));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(wchar_t(0xD800 + (cp >> 10)));
      out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(wchar_t(cp));
    }
    i += len;
  }
  return out;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), nullptr, 0, nullptr, nullptr);
    text.resize(bytes > 0 ? std::size_t(bytes) : 0);
    if (bytes > 0)
      WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), text.data(), bytes, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = "hata " + std::to_string(code);
  return text;
}

int errno_for(DWORD code) {
  switch (code) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    default:
      return EIO;
  }
}

}  // namespace

void rename_no_replace_native(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos)
    throw FsError(EINVAL, from, "Yeniden adlandırılamadı (NUL karakteri; yeni ad: " + to + ")");
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0)) return;
  DWORD code = GetLastError();
  const int e = errno_for(code);
  // Our own words for the usual refusals, the system's text for the rest.
  const char* usual = detail::usual_error_text(e);
  throw FsError(e, from,
                "Yeniden adlandırılamadı (" + (usual ? std::string(usual) : system_message(code)) +
                    "; yeni ad: " + to + ")");
}

}  // namespace korvane::fs

#endif  // _WIN32
