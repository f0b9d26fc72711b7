// File-system services. Everything above this layer reaches the disk only through FileSystem,
// so the listing, the preview and the rename are tested both on real folders and with a double
// that injects failures. Paths are byte strings (see src/text/text.hpp): on Linux they go to the
// system calls unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::fs {

// A failure the file system reported: the system's own message, the errno-style code and the
// path concerned. what() is a complete text for the user, naming the path.
class FsError : public std::runtime_error {
 public:
  FsError(int code, std::string path, const std::string& message);
  int code() const noexcept { return code_; }
  const std::string& path() const noexcept { return path_; }

 private:
  int code_;
  std::string path_;
};

enum class Kind { missing, directory, regular, other };

// What a status read through links tells. For `missing`, the other members are zero.
struct Status {
  Kind kind = Kind::missing;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t file_number = 0;
};

// One entry of a one-level directory listing, as the listing itself tells it (no extra stat).
enum class EntryType { directory, regular, symlink, other, unknown };
struct DirEntry {
  std::string name;
  EntryType type;
};

// One directory opened for a walk. Its entries, their status and its subdirectories are read
// relative to it, so a walk costs no path lookup per row and its depth is not bounded by the
// system's limit on the length of a path.
class Directory {
 public:
  virtual ~Directory() = default;

  // The entries, as FileSystem::list_directory gives them.
  virtual void entries(const std::function<void(const DirEntry&)>& each) = 0;

  // Status through links of the entry `name`, with the outcomes of FileSystem::status.
  virtual Status status(const std::string& name) = 0;

  // Whether the entry `name` is itself a symbolic link (on Windows also a junction); false when
  // it is missing. For entries whose type the listing did not tell.
  virtual bool is_link(const std::string& name) = 0;

  // Opens the subdirectory `name`; throws FsError as list_directory does. Never through a link.
  virtual std::unique_ptr<Directory> open(const std::string& name) = 0;

  // The path this directory was opened under, for texts; it may no longer lead here.
  virtual const std::string& path() const = 0;

  // Gives the entry `from` of this directory the name `to` in `to_dir` (this one or another of the
  // same file system), as FileSystem::rename_no_replace does: never replaces an existing entry.
  virtual void rename_no_replace(const std::string& from, Directory& to_dir,
                                 const std::string& to) = 0;

  // Creates the subdirectory `name`; fails (FsError, code EEXIST) when the name is taken.
  virtual void make_directory(const std::string& name) = 0;

  // Removes the subdirectory `name`, which must be empty.
  virtual void remove_directory(const std::string& name) = 0;

  // Where this directory's file system numbers its files only for as long as it is mounted
  // (FAT, exFAT, FUSE mounts): a text naming this mount, which another mount of the same disk
  // (after a reboot, unplugged and plugged in again) does not share. Empty where file numbers
  // last (ext4, NTFS and the like), or where the system cannot tell.
  virtual std::string numbering() { return {}; }

  // Removes the entry `name` when it is an empty regular file with one name or an empty folder:
  // a placeholder a rename cut short left behind (see PlaceholderObserver). True when it went.
  // By default nothing is removed (only the platform file system makes placeholders).
  virtual bool remove_placeholder(const std::string& name) {
    (void)name;
    return false;
  }
};

// Where a file system has no rename that refuses an existing name, the rename claims the new name
// first with an empty file (or folder) of its own and then moves over it. A kill between the two
// leaves that placeholder under a name of the batch, hiding nothing but holding the name; the
// observer is told the path of each name before it is claimed, so that a run can write it down
// and its recovery remove the placeholder. One observer for the process at a time.
class PlaceholderObserver {
 public:
  virtual ~PlaceholderObserver() = default;
  // Throws to refuse the claim (the rename then fails, changing nothing).
  virtual void claiming(const std::string& path) = 0;
  // The claim of `path` told of just before was not made (the name is held, or the system
  // refused): whatever lies there is not ours, and must never be taken for a placeholder.
  virtual void not_claimed(const std::string& path) { (void)path; }
};

// Sets the observer (null: none) and returns the one before.
PlaceholderObserver* observe_placeholders(PlaceholderObserver* observer);
PlaceholderObserver* placeholder_observer();

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Status through links. `missing` for everything that cannot name an existing entry: nothing
  // there, a component that is missing or not a directory, a dangling link, a loop of links,
  // a NUL character, a name too long or not accepted. Anything else (access denied...) throws.
  virtual Status status(const std::string& path) = 0;

  // Whether this process may make and remove entries in the folder `path` (the permissions, a
  // read-only mount), as far as the system tells without trying; true where it cannot tell, so
  // that only a sure refusal is reported. Test doubles say yes.
  virtual bool may_write(const std::string& path) {
    (void)path;
    return true;
  }

  // Whether status(), and status() of the Directories it opens, may be called from several
  // threads at once (each Directory's own calls done). Test doubles that record calls say no.
  virtual bool concurrent_status() const { return false; }

  // How the existence of `asked` names in the folder `folder` is best told (fs/folder_index.hpp):
  // by a status each; by a status each save for names the caller knows to be there, once one
  // lookup in the folder has answered (`probe`); or by one read of the folder (`read`). By
  // default a status each: a test double then sees every status it is asked, as it is asked.
  enum class FolderLookup { statuses, probe, read };
  virtual FolderLookup folder_lookup(const std::string& folder, std::size_t asked) {
    (void)folder;
    (void)asked;
    return FolderLookup::statuses;
  }

  // The existence test: status(path).kind != missing.
  bool exists(const std::string& path) { return status(path).kind != Kind::missing; }

  // Canonical absolute form: absolute against the working directory, "." and ".." resolved,
  // links followed; a tail that does not exist is kept as written. A loop of links throws.
  virtual std::string canonical(const std::string& path) = 0;

  // Calls `each` for every entry of one directory, in the order the system gives them ("." and
  // ".." left out). Throws FsError when the directory cannot be listed (code EACCES/EPERM for a
  // refusal of access).
  virtual void list_directory(const std::string& path,
                              const std::function<void(const DirEntry&)>& each) = 0;

  // Gives `from` the name `to`, failing and changing nothing when `to` exists. Never replaces.
  virtual void rename_no_replace(const std::string& from, const std::string& to) = 0;

  // Creates the directory `path`, failing (code EEXIST) when an entry of that name exists; and
  // removes the empty directory `path`. What the default Directory's calls of the same names use.
  virtual void create_directory(const std::string& path) = 0;
  virtual void remove_directory(const std::string& path) = 0;

  // Opens the directory `path` for a walk; throws FsError as list_directory does. By default the
  // Directory goes back to this object's path-based calls (so a test double sees every call);
  // the platform file system answers relative to an open directory.
  virtual std::unique_ptr<Directory> open_directory(const std::string& path);

  // Opens the directory `path` to rename entries in and read their status; unlike open_directory
  // it need not be listable (a folder that may be entered and written but not read). By default
  // open_directory.
  virtual std::unique_ptr<Directory> open_to_rename(const std::string& path);
};

// The user's words for the usual refusals of the system (name taken, not found, access refused,
// read-only, no space, in use, name too long, another drive, not accepted), as errno-style codes;
// the system's own text for the rest.
std::string error_text(int code);

// Whether `a` and `b` name the same file: equal canonical forms (compared lower-cased on Windows);
// where the forms differ only in letter case, the same device and file number.
bool same_file(FileSystem& fs, const std::string& a, const std::string& b);

// The platform's file system (POSIX calls on Linux, Win32 on Windows).
FileSystem& native();

}  // namespace korvane::fs
