// The existence of many paths in a few folders, each folder read at most once. A status each is
// one lookup in the file system (under Wine, of an absent name, a scan of the whole folder); one
// read of a folder of 100,000 entries costs less than 100,000 lookups and answers every absent
// name in it at once. Every answer is the one FileSystem::status gives: the folder's entries
// answer only for names that no entry could stand for (no entry spelled so, none equal under any
// file system's folding); every other name is asked of the file system itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "fs/fs.hpp"

namespace korvane::fs {

class FolderIndex {
 public:
  explicit FolderIndex(FileSystem& fs);
  ~FolderIndex();
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  // The id of `folder` (a path in the normalised form, "." for the working directory);
  // `asked`: the status of one more of its entries will be asked, or the entry is known to be
  // there (see reachable()). From one thread, before read().
  std::size_t add(std::string_view folder, bool asked);

  // Makes ready each folder with names asked, as FileSystem::folder_lookup says, several at once
  // where the file system allows. A folder that cannot be read is left to the statuses.
  void read();

  // True when the folder `id` was read and no status of its entry `name` could find anything:
  // no entry is spelled so, none folds alike (text/name_fold.hpp), and the name is one a listing
  // can answer for. False when the file system must be asked. From any thread.
  bool absent(std::size_t id, std::string_view name) const;

  // Whether a status of an entry known to be in the folder `id` (the caller's own file) need not
  // be read: a lookup in the folder answered, so such a status could not have failed.
  bool reachable(std::size_t id) const;

  // True when the folder `id` was read, its entries can be looked up, and none is spelled
  // exactly `name`; false when that is not known so.
  bool unspelled(std::size_t id, std::string_view name) const;

  // Whether `folder` holds an entry spelled exactly `name` (a file system that ignores letter
  // case answers a status of any spelling). The folder is read on the first question unless
  // read() did, and once only; throws as FileSystem::list_directory. From any thread.
  bool spelled(const std::string& folder, std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::fs
