// The file system on POSIX systems: the system calls themselves, one per question where possible.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <system_error>

#include "fs/native_fs.hpp"
#include "fs/rename_no_replace.hpp"
#include "path/join.hpp"

namespace korvane::fs::detail {
namespace {

// The outcomes that mean "nothing can be there": the path does not name an entry.
bool means_missing(int e) {
  return e == ENOENT || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG || e == EINVAL ||
         e == EILSEQ;
}

[[noreturn]] void fail(int e, const std::string& path) {
  throw FsError(e, path, error_text(e));
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

Kind kind_of(mode_t m) {
  if (S_ISDIR(m)) return Kind::directory;
  if (S_ISREG(m)) return Kind::regular;
  return Kind::other;
}

Status from_stat(const struct stat& st) {
  Status s;
  s.kind = kind_of(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.file_number = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

class Fd {
 public:
  explicit Fd(int fd = AT_FDCWD) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = AT_FDCWD) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = AT_FDCWD;
    return fd;
  }

 private:
  int fd_;
};

// A path is handed to the kernel whole when it is short enough. A longer one (a deep tree) is
// walked in pieces cut at separators: `base` is left open on the directory before the last piece,
// and the returned text is that piece, relative to it. Returns false with `err` set when a piece
// on the way cannot be opened.
constexpr std::size_t kPiece = 3072;

bool split_long(const std::string& path, Fd& base, std::string& rest, int& err) {
  if (path.size() < kPiece) {
    rest = path;
    return true;
  }
  std::size_t pos = 0;
  while (path.size() - pos >= kPiece) {
    std::size_t cut = path.rfind('/', pos + kPiece - 1);
    if (cut == std::string::npos || cut < pos) {
      err = ENAMETOOLONG;
      return false;
    }
    std::string piece = cut == pos ? std::string("/") : path.substr(pos, cut - pos);
    int fd = ::openat(base.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      return false;
    }
    base.reset(fd);
    pos = cut + 1;
    while (pos < path.size() && path[pos] == '/') ++pos;
  }
  rest = path.substr(pos);
  if (rest.empty()) rest.push_back('.');
  return true;
}

// fstatat on a path of any length; returns 0 or the error number.
int stat_path(const std::string& path, struct stat& st, int flags) {
  if (path.size() < kPiece) return ::fstatat(AT_FDCWD, path.c_str(), &st, flags) == 0 ? 0 : errno;
  Fd base;
  std::string rest;
  int err = 0;
  if (!split_long(path, base, rest, err)) return err;
  return ::fstatat(base.get(), rest.c_str(), &st, flags) == 0 ? 0 : errno;
}

// readlinkat on a path of any length; returns 0 or the error number.
int read_link(const std::string& path, std::size_t size_hint, std::string& out) {
  Fd base;
  std::string rest;
  int err = 0;
  if (!split_long(path, base, rest, err)) return err;
  out.assign(size_hint > 0 ? size_hint + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(base.get(), rest.c_str(), out.data(), out.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return 0;
    }
    out.resize(out.size() * 2);
  }
}

// A rename run holds one descriptor per folder it works in, which can pass the usual soft limit
// of 1,024; the hard limit is the user's to have, so the soft one is raised to it once, the first
// time a descriptor is refused for that reason.
bool raise_descriptor_limit() {
  static bool raised = false;
  if (raised) return false;
  raised = true;
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return false;
  lim.rlim_cur = lim.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

int open_at(int base, const char* name, int flags) {
  int fd = ::openat(base, name, flags);
  if (fd < 0 && errno == EMFILE && raise_descriptor_limit()) fd = ::openat(base, name, flags);
  return fd;
}

// Opens a directory for reading its entries (with O_PATH in `flags`: only to work relative to
// it); returns the descriptor or -1 with errno set.
int open_dir(const std::string& path, int flags = O_RDONLY) {
  if (has_nul(path)) {
    errno = ENOENT;
    return -1;
  }
  Fd base;
  std::string rest;
  int err = 0;
  if (!split_long(path, base, rest, err)) {
    errno = err;
    return -1;
  }
  return open_at(base.get(), rest.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
}

EntryType entry_type(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryType::directory;
    case DT_REG:
      return EntryType::regular;
    case DT_LNK:
      return EntryType::symlink;
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}

// A directory open for reading. On Linux the entries come straight from getdents64 into a
// buffer of our own: the C library's DIR would add an fstat and two fcntl calls per folder.
// File systems whose file numbers are made up at mount time or on lookup, so that the same file
// shows another number after the disk is mounted again: FAT, exFAT, and FUSE (its numbers are
// the daemon's unless it passes its own, which not every one does).
bool numbers_last_one_mount(int fd) {
#ifdef __linux__
  struct statfs sf;
  if (::fstatfs(fd, &sf) != 0) return false;
  const auto type = static_cast<unsigned long>(sf.f_type);
  return type == 0x4d44UL /* FAT */ || type == 0x2011BAB0UL /* exFAT */ ||
         type == 0x65735546UL /* FUSE */;
#else
  (void)fd;
  return false;
#endif
}

// This boot and this mount, for file systems whose numbers last one mount only.
std::string mount_numbering(int fd) {
  if (!numbers_last_one_mount(fd)) return {};
  std::string text;
#ifdef __linux__
  if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
    char id[64] = {};
    if (std::fgets(id, sizeof id, f) != nullptr) text.assign(id, std::strcspn(id, "\n"));
    std::fclose(f);
  }
#if defined(STATX_MNT_ID)
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
    text += "/" + std::to_string(sx.stx_mnt_id);
#endif
#endif
  return text.empty() ? std::string("unknown") : text;
}

class PosixDirectory final : public Directory {
 public:
  // Takes over `fd`, a descriptor opened with O_DIRECTORY and O_RDONLY (or, when not `listable`,
  // O_PATH).
  PosixDirectory(int fd, std::string path, bool listable = true)
      : fd_(fd), path_(std::move(path)), listable_(listable) {}
  ~PosixDirectory() override { ::close(fd_); }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  void entries(const std::function<void(const DirEntry&)>& each) override {
    DirEntry entry{std::string(), EntryType::unknown};
    const auto give = [&](const char* n, unsigned char type) {
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) return;
      entry.name.assign(n);
      entry.type = entry_type(type);
      each(entry);
    };
    if (!listable_) fail(EACCES, path_);
#ifdef __linux__
    constexpr std::size_t kBuffer = 32768;
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd_, buf.get(), kBuffer);
      if (n < 0) fail(errno, path_);
      if (n == 0) return;
      for (long at = 0; at < n;) {
        // linux_dirent64: inode, offset, record length, type, name.
        const char* rec = buf.get() + at;
        unsigned short reclen;
        std::memcpy(&reclen, rec + 16, sizeof reclen);
        give(rec + 19, static_cast<unsigned char>(rec[18]));
        at += reclen;
      }
    }
#else
    const int dup_fd = ::dup(fd_);
    if (dup_fd < 0) fail(errno, path_);
    DIR* dir = ::fdopendir(dup_fd);
    if (!dir) {
      const int e = errno;
      ::close(dup_fd);
      fail(e, path_);
    }
    struct Closer {
      DIR* d;
      ~Closer() { ::closedir(d); }
    } closer{dir};
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (!d) {
        if (errno != 0) fail(errno, path_);
        return;
      }
      give(d->d_name, d->d_type);
    }
#endif
  }

  Status status(const std::string& name) override {
    struct stat st;
    if (has_nul(name)) return {};
    if (::fstatat(fd_, name.c_str(), &st, 0) == 0) return from_stat(st);
    const int e = errno;
    if (means_missing(e)) return {};
    fail(e, path::join_name(path_, name));
  }

  std::string numbering() override {
    return mount_numbering(fd_);
  }

  bool is_link(const std::string& name) override {
    struct stat st;
    if (has_nul(name)) return false;
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode);
    const int e = errno;
    if (means_missing(e)) return false;
    fail(e, path::join_name(path_, name));
  }

  std::unique_ptr<Directory> open(const std::string& name) override {
    std::string path = path::join_name(path_, name);
    if (has_nul(name)) fail(ENOENT, path);
    // Never entered through a link, even one that replaced the directory a moment ago.
    const int fd = open_at(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno, path);
    return std::make_unique<PosixDirectory>(fd, std::move(path));
  }

  const std::string& path() const override {
    return path_;
  }

  void rename_no_replace(const std::string& from, Directory& to_dir,
                         const std::string& to) override {
    const auto* target = dynamic_cast<PosixDirectory*>(&to_dir);
    if (target == nullptr) {
      // Another kind of directory (a test's): by path.
      rename_no_replace_native(path::join_name(path_, from), path::join_name(to_dir.path(), to));
      return;
    }
    rename_no_replace_at(fd_, from, target->fd_, to, path_, target->path_);
  }

  bool remove_placeholder(const std::string& name) override {
    if (has_nul(name)) return false;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
    if (!S_ISREG(st.st_mode) || st.st_size != 0 || st.st_nlink != 1) return false;
    return ::unlinkat(fd_, name.c_str(), 0) == 0;
  }

  void make_directory(const std::string& name) override {
    if (has_nul(name)) fail(EINVAL, path::join_name(path_, name));
    if (::mkdirat(fd_, name.c_str(), 0700) != 0) fail(errno, path::join_name(path_, name));
  }

  void remove_directory(const std::string& name) override {
    if (has_nul(name)) fail(EINVAL, path::join_name(path_, name));
    if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0) fail(errno, path::join_name(path_, name));
  }

 private:
  int fd_;
  std::string path_;
  bool listable_;
};

// The canonical form found component by component, for paths that do not exist to their end:
// what exists is resolved, links followed, and the rest is kept as written.
std::string resolve_by_components(const std::string& path) {
  std::string resolved;
  if (path.empty() || path[0] != '/') {
    std::string cwd(PATH_MAX, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) fail(errno, path);
      cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    resolved = cwd;
  } else {
    resolved.push_back('/');
  }
  std::deque<std::string> pending;
  const auto push_components = [&pending](const std::string& text) {
    std::deque<std::string> parts;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t j = text.find('/', i);
      if (j == std::string::npos) j = text.size();
      if (j > i && !(j - i == 1 && text[i] == '.')) parts.emplace_back(text.substr(i, j - i));
      i = j + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  const auto append = [&resolved](const std::string& c) {
    if (resolved.back() != '/') resolved += '/';
    resolved += c;
  };
  push_components(path);
  int links = 0;
  bool missing = false;
  while (!pending.empty()) {
    std::string c = std::move(pending.front());
    pending.pop_front();
    if (missing) {
      append(c);
      continue;
    }
    if (c == "..") {
      const std::size_t slash = resolved.rfind('/');
      resolved.resize(slash == 0 ? 1 : slash);
      continue;
    }
    const std::string before = resolved;
    append(c);
    struct stat st;
    const int e = has_nul(c) ? EINVAL : stat_path(resolved, st, AT_SYMLINK_NOFOLLOW);
    if (e != 0) {
      if (!means_missing(e)) fail(e, path);
      missing = true;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) fail(ELOOP, path);
      std::string target;
      const int le = read_link(resolved, static_cast<std::size_t>(st.st_size), target);
      if (le != 0) {
        if (!means_missing(le)) fail(le, path);
        missing = true;
        continue;
      }
      resolved = target.starts_with('/') ? std::string("/") : before;
      push_components(target);
      continue;
    }
    // What follows a file can only be kept as written.
    if (!S_ISDIR(st.st_mode) && !pending.empty()) missing = true;
  }
  return resolved;
}

}  // namespace

bool NativeFs::may_write(const std::string& path) {
  if (has_nul(path)) return true;
  // Asked with the effective ids, as a rename is judged; root passes the permissions, not an
  // immutable folder or a read-only mount.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EPERM && errno != EROFS;
}

Status NativeFs::status(const std::string& path) {
  if (has_nul(path)) return {};
  struct stat st;
  const int e = stat_path(path, st, 0);
  if (e == 0) return from_stat(st);
  if (means_missing(e)) return {};
  fail(e, path);
}

std::string NativeFs::canonical(const std::string& path) {
  if (!has_nul(path) && !path.empty() && path.size() < kPiece) {
    // The kernel resolves the whole path at once; the descriptor's name is its canonical form.
    Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() >= 0) {
      char buf[PATH_MAX + 1];
      const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
      const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
      if (n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/') {
        std::string out(buf, static_cast<std::size_t>(n));
        if (!out.ends_with(" (deleted)")) return out;
      }
    } else if (errno == ELOOP) {
      fail(ELOOP, path);
    }
  }
  return resolve_by_components(path);
}

void NativeFs::list_directory(const std::string& path,
                              const std::function<void(const DirEntry&)>& each) {
  open_directory(path)->entries(each);
}

std::unique_ptr<Directory> NativeFs::open_directory(const std::string& path) {
  const int fd = open_dir(path);
  if (fd < 0) fail(errno, path);
  return std::make_unique<PosixDirectory>(fd, path);
}

std::unique_ptr<Directory> NativeFs::open_to_rename(const std::string& path) {
  int fd = open_dir(path);
  if (fd >= 0) return std::make_unique<PosixDirectory>(fd, path);
  if (errno != EACCES) fail(errno, path);
  // A folder that may be entered and written but not listed is still one to rename in.
  fd = open_dir(path, O_PATH);
  if (fd < 0) fail(errno, path);
  return std::make_unique<PosixDirectory>(fd, path, false);
}

void NativeFs::create_directory(const std::string& path) {
  if (has_nul(path)) fail(EINVAL, path);
  if (::mkdir(path.c_str(), 0700) != 0) fail(errno, path);
}

void NativeFs::remove_directory(const std::string& path) {
  if (has_nul(path)) fail(EINVAL, path);
  if (::rmdir(path.c_str()) != 0) fail(errno, path);
}

bool is_link_path(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat st;
  const int e = stat_path(path, st, AT_SYMLINK_NOFOLLOW);
  if (e == 0) return S_ISLNK(st.st_mode);
  if (means_missing(e)) return false;
  fail(e, path);
}

}  // namespace korvane::fs::detail

#endif  // !_WIN32
