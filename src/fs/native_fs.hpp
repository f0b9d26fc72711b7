// The platform's FileSystem, shared by fs.cpp (which hands it out) and the one source file of the
// platform that implements it (posix_fs.cpp or windows_fs.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fs/fs.hpp"
#include "path/join.hpp"

namespace korvane::fs::detail {

// Whether `path` is itself a symbolic link (or junction), not following it; false when missing.
bool is_link_path(const std::string& path);

// A Directory built on the path-based calls of a FileSystem, for file systems (test doubles
// above all) that do not open directories themselves.
class PathDirectory : public Directory {
 public:
  PathDirectory(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  void entries(const std::function<void(const DirEntry&)>& each) override {
    fs_.list_directory(path_, each);
  }
  Status status(const std::string& name) override {
    return fs_.status(path::join_name(path_, name));
  }
  bool is_link(const std::string& name) override {
    return detail::is_link_path(path::join_name(path_, name));
  }
  // Opens without a look at the entry; on Windows a subclass first refuses links and non-folders.
  std::unique_ptr<Directory> open(const std::string& name) override {
    return std::make_unique<PathDirectory>(fs_, path::join_name(path_, name));
  }
  const std::string& path() const override { return path_; }
  void rename_no_replace(const std::string& from, Directory& to_dir,
                         const std::string& to) override {
    fs_.rename_no_replace(path::join_name(path_, from), path::join_name(to_dir.path(), to));
  }
  void make_directory(const std::string& name) override {
    fs_.create_directory(path::join_name(path_, name));
  }
  void remove_directory(const std::string& name) override {
    fs_.remove_directory(path::join_name(path_, name));
  }

 protected:
  FileSystem& fs_;
  std::string path_;
};

class NativeFs final : public FileSystem {
 public:
  // Several statuses at once were measured to pay on Linux (a third of the time with four
  // threads). On Windows they are unmeasured, and under Wine they cost a fifth more; one at a
  // time there until they are measured on Windows itself.
#ifdef _WIN32
  bool concurrent_status() const override {
    return false;
  }
#else
  bool concurrent_status() const override {
    return true;
  }
#endif
  FolderLookup folder_lookup(const std::string& folder, std::size_t asked) override;
#ifndef _WIN32
  bool may_write(const std::string& path) override;
#endif
  Status status(const std::string& path) override;
  std::string canonical(const std::string& path) override;
  void list_directory(const std::string& path,
                      const std::function<void(const DirEntry&)>& each) override;
  void rename_no_replace(const std::string& from, const std::string& to) override;
  void create_directory(const std::string& path) override;
  void remove_directory(const std::string& path) override;
  std::unique_ptr<Directory> open_directory(const std::string& path) override;
  std::unique_ptr<Directory> open_to_rename(const std::string& path) override;
};

// The Turkish text of a usual refusal (see error_text), or nullptr for the rest.
const char* usual_error_text(int code);

}  // namespace korvane::fs::detail
