// The platform's FileSystem, shared by fs.cpp (which hands it out) and the one source file of the
// platform that implements it (posix_fs.cpp or windows_fs.cpp).
#pragma once

#include <memory>
#include <string>

#include "fs/fs.hpp"

namespace korvane::fs::detail {

class NativeFs final : public FileSystem {
 public:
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

// Whether `path` is itself a symbolic link (or junction), not following it; false when missing.
bool is_link_path(const std::string& path);

// The platform's separator, written between a directory and a name.
#ifdef _WIN32
inline constexpr char separator = '\\';
#else
inline constexpr char separator = '/';
#endif

// `dir` + separator + `name`, without a second separator after a root such as "/" or "C:\".
std::string child_path(const std::string& dir, const std::string& name);

}  // namespace korvane::fs::detail
