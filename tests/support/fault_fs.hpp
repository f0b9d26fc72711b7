// A FileSystem for tests: every call goes to the real one unless a hook, set by the test, answers
// first (to inject a refusal, a vanished file or a failure at the N-th call).
#pragma once

#include <functional>
#include <string>

#include "fs/fs.hpp"

namespace korvane::testing {

class FaultFs : public fs::FileSystem {
 public:
  explicit FaultFs(fs::FileSystem& real = fs::native()) : real_(real) {}

  // Each hook sees the call's arguments; it may throw fs::FsError, or return true to say it has
  // answered (for status: with `*out` filled in), or false to let the real file system answer.
  std::function<bool(const std::string& path, fs::Status* out)> on_status;
  std::function<bool(const std::string& path, std::string* out)> on_canonical;
  std::function<bool(const std::string& path)> on_list_directory;
  std::function<bool(const std::string& from, const std::string& to)> on_rename;
  std::function<bool(const std::string& path)> on_create_directory;
  std::function<bool(const std::string& path)> on_remove_directory;
  // How a folder's names are looked up (fs/folder_index.hpp); unset: a status each.
  std::function<FolderLookup(const std::string& folder, std::size_t asked)> on_folder_lookup;

  int status_calls = 0, canonical_calls = 0, list_calls = 0, rename_calls = 0;
  int create_directory_calls = 0, remove_directory_calls = 0;

  FolderLookup folder_lookup(const std::string& folder, std::size_t asked) override {
    if (on_folder_lookup) return on_folder_lookup(folder, asked);
    return fs::FileSystem::folder_lookup(folder, asked);
  }
  bool may_write(const std::string& path) override { return real_.may_write(path); }
  fs::Status status(const std::string& path) override {
    ++status_calls;
    fs::Status s;
    if (on_status && on_status(path, &s)) return s;
    return real_.status(path);
  }
  std::string canonical(const std::string& path) override {
    ++canonical_calls;
    std::string s;
    if (on_canonical && on_canonical(path, &s)) return s;
    return real_.canonical(path);
  }
  void list_directory(const std::string& path,
                      const std::function<void(const fs::DirEntry&)>& each) override {
    ++list_calls;
    if (on_list_directory && on_list_directory(path)) return;
    real_.list_directory(path, each);
  }
  void rename_no_replace(const std::string& from, const std::string& to) override {
    ++rename_calls;
    if (on_rename && on_rename(from, to)) return;
    real_.rename_no_replace(from, to);
  }
  void create_directory(const std::string& path) override {
    ++create_directory_calls;
    if (on_create_directory && on_create_directory(path)) return;
    real_.create_directory(path);
  }
  void remove_directory(const std::string& path) override {
    ++remove_directory_calls;
    if (on_remove_directory && on_remove_directory(path)) return;
    real_.remove_directory(path);
  }

 private:
  fs::FileSystem& real_;
};

}  // namespace korvane::testing
