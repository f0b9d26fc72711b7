// Builds a chain of nested folders deeper than the system lets one plain path reach, and removes
// it again. On POSIX with descriptors relative to each level (the whole path would be refused by
// the kernel); on Windows with the long-path form of each path, which lifts MAX_PATH.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "support/temp_dir.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::testing {

#ifdef _WIN32
// The length a plain path may have. Under Wine each folder is also a folder of the Linux host,
// whose paths end at 4096 bytes, so the tree is deep enough to pass MAX_PATH and no deeper.
inline constexpr std::size_t path_limit = MAX_PATH;
inline constexpr int deep_tree_depth = 100;

inline std::wstring long_form(const std::string& path) {
  return L"\\\\?\\" + fs_path(path).wstring();
}

inline std::string make_deep_tree(const std::string& root, int depth, const std::string& name,
                                  const std::string& leaf, std::size_t size = 0) {
  std::string path = root;
  for (int i = 0; i < depth; ++i) {
    path += "\\" + name;
    if (!::CreateDirectoryW(long_form(path).c_str(), nullptr))
      throw std::runtime_error("CreateDirectoryW");
  }
  HANDLE f = ::CreateFileW(long_form(path + "\\" + leaf).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("create leaf");
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  const bool sized =
      size == 0 || (::SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(f));
  ::CloseHandle(f);
  if (!sized) throw std::runtime_error("size");
  return path;
}

// Everything below `path` and `path` itself, by long paths.
inline void remove_tree(const std::string& path) {
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW((long_form(path) + L"\\*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = d.cFileName;
      if (n == L"." || n == L"..") continue;
      const std::string child = path + "\\" + utf8_of(std::filesystem::path(n));
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        remove_tree(child);
      else
        ::DeleteFileW(long_form(child).c_str());
    } while (::FindNextFileW(h, &d));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(long_form(path).c_str());
}

inline void remove_deep_tree(const std::string& root, const std::string& name) {
  remove_tree(root + "\\" + name);
}
#else
inline constexpr std::size_t path_limit = PATH_MAX;
inline constexpr int deep_tree_depth = 1500;

// Creates `depth` nested folders named `name` under `root` and a file `leaf` of `size` bytes in
// the deepest one. Returns the text path of the deepest folder.
inline std::string make_deep_tree(const std::string& root, int depth, const std::string& name,
                                  const std::string& leaf, std::size_t size = 0) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open root");
  std::string path = root;
  for (int i = 0; i < depth; ++i) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat");
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat");
    fd = next;
    path += "/" + name;
  }
  int f = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  if (f < 0) throw std::runtime_error("create leaf");
  if (size > 0 && ::ftruncate(f, static_cast<off_t>(size)) != 0) throw std::runtime_error("size");
  ::close(f);
  return path;
}

// Removes what make_deep_tree built, which std::filesystem cannot reach by path: the subtree below
// the top folder is moved up one level at a time, and the emptied top folder removed.
inline void remove_deep_tree(const std::string& root, const std::string& name) {
  const int rfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rfd < 0) return;
  const std::string spare = name + ".up";
  for (;;) {
    const int top = ::openat(rfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) break;
    const bool deeper = ::renameat(top, name.c_str(), rfd, spare.c_str()) == 0;
    if (DIR* d = ::fdopendir(::dup(top))) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") ::unlinkat(top, n.c_str(), 0);
      }
      ::closedir(d);
    }
    ::close(top);
    ::unlinkat(rfd, name.c_str(), AT_REMOVEDIR);
    if (!deeper || ::renameat(rfd, spare.c_str(), rfd, name.c_str()) != 0) break;
  }
  ::close(rfd);
}
#endif

}  // namespace korvane::testing
