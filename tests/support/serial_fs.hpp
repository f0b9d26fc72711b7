// The platform's file system, saying that its statuses must be read one at a time: the same
// listing or preview read that way and several statuses at once must agree.
#pragma once

#include <memory>
#include <string>

#include "fs/fs.hpp"

namespace korvane::testing {

class SerialFs : public fs::FileSystem {
 public:
  bool concurrent_status() const override { return false; }
  fs::Status status(const std::string& path) override { return native_.status(path); }
  std::string canonical(const std::string& path) override { return native_.canonical(path); }
  void list_directory(const std::string& path,
                      const std::function<void(const fs::DirEntry&)>& each) override {
    native_.list_directory(path, each);
  }
  void rename_no_replace(const std::string& from, const std::string& to) override {
    native_.rename_no_replace(from, to);
  }
  void create_directory(const std::string& path) override { native_.create_directory(path); }
  void remove_directory(const std::string& path) override { native_.remove_directory(path); }
  std::unique_ptr<fs::Directory> open_directory(const std::string& path) override {
    return native_.open_directory(path);
  }
  std::unique_ptr<fs::Directory> open_to_rename(const std::string& path) override {
    return native_.open_to_rename(path);
  }

 private:
  fs::FileSystem& native_ = fs::native();
};

}  // namespace korvane::testing
