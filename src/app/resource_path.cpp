#include "app/resource_path.hpp"

#include <stdexcept>
#include <string>

#include "path/join.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::app {

namespace {

// The directory of the running executable, as an absolute path. Not the working directory: the
// page lies beside the program wherever it was started from.
std::string executable_directory() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::runtime_error("Programın yolu bulunamadı.");
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(buffer.size()), path.data(),
                      bytes, nullptr, nullptr);
  return path.substr(0, path.find_last_of("\\/"));
#else
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) throw std::runtime_error("Programın yolu bulunamadı.");
  buffer.resize(static_cast<std::size_t>(n));
  const auto slash = buffer.find_last_of('/');
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
#endif
}

// The resource directory, from where the executable lies:
// - installed (cmake --install, the Debian package): the executable is <prefix>/bin/korvane and
//   the page is in <prefix>/share/korvane, where the file-system hierarchy puts a program's
//   architecture-independent data. Recognised by the executable's directory being named "bin"
//   with a directory share/korvane beside it; any prefix serves (/usr, /usr/local, a staging
//   folder).
// - otherwise (the build tree, a copy of the program, Windows): the executable's own directory.
// Only the directory is looked at, never the page file itself: a missing page goes unnoticed here,
// as it would beside the executable.
std::string resource_directory() {
  std::string dir = executable_directory();
#ifndef _WIN32
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && dir.compare(slash + 1, std::string::npos, "bin") == 0) {
    std::string installed = dir.substr(0, slash) + "/share/korvane";
    struct stat st {};
    if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
  }
#endif
  return dir;
}

}  // namespace

std::string resource_path(std::string_view relative) {
  return path::join_name(resource_directory(), relative);
}

}  // namespace korvane::app
