// The rename that never replaces, on POSIX systems.
//
// A plain rename() replaces an existing entry without a word, so it is used only as the second of
// two forms, and then only over a placeholder of our own:
//   1. renameat2(RENAME_NOREPLACE): the kernel refuses atomically when the new name exists.
//   2. Where a mount answers EINVAL (exFAT and NTFS through FUSE, NFS, SMB; some only when the new
//      name is free, which is why support is never probed on an existing name and never cached):
//      the new name is first claimed by creating it exclusively (O_CREAT | O_EXCL, or mkdir for a
//      folder), which fails when anything holds it and keeps every other program from creating
//      it from then on; right before the move its identity is read again, and only while it is
//      still our empty placeholder does renameat() move the entry over it.
// The window left: a program that deletes our placeholder and puts its own file under that name
// in the instant between that last check and renameat() loses its file. Nothing narrower exists
// on such a file system. link() then unlink() is not used: its window is any editor's save of
// the old name between the two calls (our unlink would take the saved file away), and a kill
// between them leaves a file under two names.
// A kill between claiming and moving leaves the entry under its former name and an empty
// placeholder under the new one. The observer (fs.hpp) is told of each claim before it is made,
// so that the run's record names it and its recovery removes it; a name that is held is refused
// before the observer hears of it, and a claim that fails all the same (another program took the
// name in between) is told as not made, so that the recovery never takes another program's empty
// file for a placeholder. What remains: another program creates an empty file under that very
// name after our look and before our claim, and the run is killed in that instant too.
// Every call works relative to directory descriptors, so a folder that is replaced by a link
// while a run goes on does not redirect it, and paths of any length can be renamed in.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "fs/fs.hpp"
#include "fs/rename_no_replace.hpp"
#include "path/join.hpp"

#if defined(__linux__) && !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace korvane::fs {
namespace {

// The paths a text names are put together only when one is needed: a run of a hundred thousand
// moves would otherwise build two of them for every move.
struct Names {
  int from_dir;
  const std::string& from;
  int to_dir;
  const std::string& to;
  const std::string& from_dir_text;
  const std::string& to_dir_text;
  std::string from_text() const { return path::join_name(from_dir_text, from); }
  std::string to_text() const { return path::join_name(to_dir_text, to); }
};

[[noreturn]] void refused(int code, const Names& n) {
  // FsError puts the path concerned (the file being renamed) at the end of the text.
  throw FsError(code, n.from_text(),
                "Yeniden adlandırılamadı (" + error_text(code) + "; yeni ad: " + n.to_text() + ")");
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Form 2, with the limit described at the top of this file.
void rename_over_placeholder(const Names& n) {
  struct stat st {};
  if (fstatat(n.from_dir, n.from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) refused(errno, n);
  const bool directory = S_ISDIR(st.st_mode);
  // A name held already is refused before it is written down as ours: a run cut short between
  // the two would leave the recovery an entry at a claimed name that may be another's file (an
  // empty one it would take for our placeholder). O_EXCL below still decides the race.
  struct stat held {};
  if (fstatat(n.to_dir, n.to.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0) refused(EEXIST, n);
  PlaceholderObserver* observer = placeholder_observer();
  if (observer != nullptr) {
    try {
      observer->claiming(n.to_text());
    } catch (const std::exception&) {
      refused(EIO, n);
    }
  }
  // Not made: the name holds another's entry (often the very reason), which the observer must
  // not take for ours.
  const auto not_made = [&](int code) {
    if (observer != nullptr) {
      try {
        observer->not_claimed(n.to_text());
      } catch (const std::exception&) {
      }
    }
    refused(code, n);
  };
  struct stat claimed {};
  if (directory) {
    // A folder can only be moved over a folder; an empty one is replaced like a file.
    if (mkdirat(n.to_dir, n.to.c_str(), 0) != 0) not_made(errno);
    if (fstatat(n.to_dir, n.to.c_str(), &claimed, AT_SYMLINK_NOFOLLOW) != 0) {
      const int e = errno;
      unlinkat(n.to_dir, n.to.c_str(), AT_REMOVEDIR);
      refused(e, n);
    }
  } else {
    const int fd =
        openat(n.to_dir, n.to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) not_made(errno);
    const int got = fstat(fd, &claimed);
    const int e = errno;
    close(fd);
    if (got != 0) {
      unlinkat(n.to_dir, n.to.c_str(), 0);
      refused(e, n);
    }
  }
  // The step that could replace: only over our placeholder, still empty and still ours, and only
  // the entry that was looked at above.
  struct stat now {
  }, moving{};
  if (fstatat(n.to_dir, n.to.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) refused(EEXIST, n);
  if (!same_entry(now, claimed) || (!directory && now.st_size != 0)) refused(EEXIST, n);
  const bool gone = fstatat(n.from_dir, n.from.c_str(), &moving, AT_SYMLINK_NOFOLLOW) != 0;
  if (gone || !same_entry(moving, st)) {
    const int e = gone ? errno : ENOENT;
    unlinkat(n.to_dir, n.to.c_str(), directory ? AT_REMOVEDIR : 0);
    refused(e, n);
  }
  if (renameat(n.from_dir, n.from.c_str(), n.to_dir, n.to.c_str()) == 0) return;
  const int e = errno;
  // The placeholder goes again, while it is still ours.
  if (fstatat(n.to_dir, n.to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_entry(now, claimed))
    unlinkat(n.to_dir, n.to.c_str(), directory ? AT_REMOVEDIR : 0);
  refused(e, n);
}

// Whether `from` is a folder and the folder that is to hold `to` is that folder or lies below
// it: walked up by "..", compared by device and file number.
bool into_itself(const Names& n) {
  struct stat moved {};
  if (fstatat(n.from_dir, n.from.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(moved.st_mode))
    return false;
  const std::size_t slash = n.to.rfind('/');
  const std::string holder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : n.to.substr(0, slash));
  int fd = openat(n.to_dir, holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
    struct stat here {};
    if (fstat(fd, &here) != 0) break;
    if (same_entry(here, moved)) {
      close(fd);
      return true;
    }
    const int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    const bool root = up < 0 || fstat(up, &above) != 0 || same_entry(above, here);
    close(fd);
    fd = root ? (up >= 0 ? (close(up), -1) : -1) : up;
  }
  if (fd >= 0) close(fd);
  return false;
}

}  // namespace

void rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                          const std::string& from_dir_text, const std::string& to_dir_text) {
  const Names n{from_dir, from, to_dir, to, from_dir_text, to_dir_text};
  // A NUL would cut the path short at the system boundary and rename something else.
  if (has_nul(from) || has_nul(to)) refused(EINVAL, n);

#ifdef __linux__
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL) refused(errno, n);
  // EINVAL also answers a folder moved into itself, on every file system: that is the kernel's
  // own refusal, and no other form may be tried (one would make a placeholder inside the folder).
  if (into_itself(n)) refused(EINVAL, n);
#endif

  rename_over_placeholder(n);
}

void rename_no_replace_native(const std::string& from, const std::string& to) {
  static const std::string none;  // the names are paths themselves
  rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to, none, none);
}

}  // namespace korvane::fs

#endif  // !_WIN32
