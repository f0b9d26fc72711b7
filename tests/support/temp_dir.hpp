// A fresh directory under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace korvane::testing {

// A path of the program's (UTF-8) as std::filesystem sees it. On Windows a narrow string would be
// read in the ANSI code page.
inline std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The inverse: a std::filesystem path as the program's UTF-8 text.
inline std::string utf8_of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

#ifdef _WIN32
// The long-path form of a path, which the system takes exactly as written: names ending in a dot
// or a space, and device names, are reached only so (std::filesystem strips the dots and spaces).
inline std::wstring exact_path(const std::string& utf8) {
  std::wstring p = fs_path(utf8).wstring();
  for (wchar_t& c : p)
    if (c == L'/') c = L'\\';
  return L"\\\\?\\" + p;
}

// Everything below `path` and `path` itself, by exact names; read-only ones too.
inline void remove_exactly(const std::wstring& path) {
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = d.cFileName;
      if (n == L"." || n == L"..") continue;
      const std::wstring child = path + L"\\" + n;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        remove_exactly(child);
      else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(child.c_str());
      else
        ::DeleteFileW(child.c_str());
    } while (::FindNextFileW(h, &d));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(path.c_str());
}
#endif

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, made with create_directory, which fails on one already there.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; path_.empty(); ++attempt) {
      if (attempt == 100) throw std::runtime_error("no temporary folder could be made");
      const auto p = std::filesystem::temp_directory_path() /
                     ("korvane-test-" + std::to_string(random() % 1000000000000ull));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = utf8_of(p);
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
#ifdef _WIN32
    remove_exactly(exact_path(path_));
#else
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             fs_path(path_), std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(fs_path(path_), ec);
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const {
    return path_;
  }
  // The path of `name` inside, written with the system's separator (`name` itself may use "/").
  std::string operator/(const std::string& name) const {
#ifdef _WIN32
    std::string p = path_ + "\\" + name;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
#else
    return path_ + "/" + name;
#endif
  }

  // Writes `content` to the file `name` (relative to the directory), creating parent folders.
  std::string write(const std::string& name, const std::string& content = "") const {
    std::string p = *this / name;
    std::filesystem::create_directories(fs_path(p).parent_path());
    std::ofstream(fs_path(p), std::ios::binary) << content;
    return p;
  }

 private:
  std::string path_;
};

// Whether this system makes symbolic links for this process, tried once in a folder of its own
// (Wine's CreateSymbolicLinkW makes none; Windows makes them in developer mode or as an
// administrator).
inline bool makes_symlinks() {
  static const bool made = [] {
    const TempDir dir;
    std::error_code ec;
    const std::filesystem::path link = fs_path(dir.path()) / "link";
    std::filesystem::create_symlink("target", link, ec);
    return !ec && std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec));
  }();
  return made;
}

}  // namespace korvane::testing
