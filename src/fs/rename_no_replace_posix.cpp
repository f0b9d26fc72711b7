// The rename that never replaces, on POSIX systems.
//
// A plain rename() replaces an existing entry without a word, so it is used only as the last of
// three forms, behind a check:
//   1. renameat2(RENAME_NOREPLACE): the kernel refuses atomically when the new name exists.
//   2. Where a mount answers EINVAL (NFS, many FUSE file systems, some only when the new name is
//      free, which is why support is never probed on an existing name and never cached), link()
//      then unlink(): link() refuses an existing name by itself, so nothing is ever replaced. It
//      fails with EPERM for directories and where the file system has no hard links.
//   3. Only where both are refused: lstat() right before renameat(). This leaves a narrow race:
//      an entry created under the new name by another program between the two calls would be
//      replaced. Nothing better exists on such a file system.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/fs.hpp"
#include "fs/rename_no_replace.hpp"

#if defined(__linux__) && !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace korvane::fs {
namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer); both are handled.
[[maybe_unused]] const char* pick_message(const char* gnu, const char*) {
  return gnu;
}
[[maybe_unused]] const char* pick_message(int, const char* buffer) {
  return buffer;
}

std::string system_message(int code) {
  char buffer[256] = {0};
  return pick_message(strerror_r(code, buffer, sizeof buffer), buffer);
}

[[noreturn]] void refused(int code, const std::string& from, const std::string& to) {
  // FsError puts the path concerned (the file being renamed) at the end of the text.
  throw FsError(code, from,
                "Yeniden adlandırılamadı (" + system_message(code) + "; yeni ad: " + to + ")");
}

bool has_nul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// Form 2. Returns false when link() is refused in a way that says the file system (or a
// directory) cannot have a second name, so that form 3 may be tried.
bool rename_by_link(const std::string& from, const std::string& to) {
  // linkat without AT_SYMLINK_FOLLOW gives the new name to a symbolic link itself, as rename does.
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
    int e = errno;
    if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS || e == EMLINK) return false;
    refused(e, from, to);
  }
  if (unlink(from.c_str()) == 0) return true;
  int e = errno;
  // The file now has two names. Take the new one away again so that the refusal leaves things as
  // they were, but only while it is still this very file: another program may have put something
  // under the new name in the meantime, and that must not be removed.
  struct stat a {
  }, b{};
  if (lstat(from.c_str(), &a) == 0 && lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    unlink(to.c_str());
  refused(e, from, to);
}

}  // namespace

void rename_no_replace_native(const std::string& from, const std::string& to) {
  // A NUL would cut the path short at the system boundary and rename something else.
  if (has_nul(from) || has_nul(to)) refused(EINVAL, from, to);

#ifdef __linux__
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL) refused(errno, from, to);
#endif

  if (rename_by_link(from, to)) return;

  // Form 3, with the race described at the top of this file.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) refused(EEXIST, from, to);
  if (errno != ENOENT) refused(errno, from, to);
  if (renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) refused(errno, from, to);
}

}  // namespace korvane::fs

#endif  // !_WIN32
