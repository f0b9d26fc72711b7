// Builds a chain of nested folders deeper than the system lets one path reach, with descriptors
// relative to each level (the whole path would be refused by the kernel).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace korvane::testing {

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

}  // namespace korvane::testing
