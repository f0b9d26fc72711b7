// Helpers shared by the rename tests: a snapshot of one directory, items written with a
// placeholder for the directory, and a FileSystem that records every rename it is asked for.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fault_fs.hpp"

namespace korvane::testing {

using json = nlohmann::ordered_json;

struct Entry {
  std::string content;
  unsigned long long inode = 0;
};

// name -> content and inode, for every entry of `dir` (not descending).
inline std::map<std::string, Entry> snapshot(const std::string& dir) {
  std::map<std::string, Entry> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    Entry entry;
    struct stat st {};
    if (lstat(e.path().c_str(), &st) == 0) entry.inode = st.st_ino;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      entry.content = ss.str();
    } else if (S_ISDIR(st.st_mode)) {
      entry.content = "<dir>";
    }
    out[e.path().filename().string()] = entry;
  }
  return out;
}

// name -> content only.
inline std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& [name, e] : snapshot(dir)) out[name] = e.content;
  return out;
}

// Replaces every "$" in `text` with `dir` (items are written as JSON text with "$/a.txt").
inline std::string with_dir(std::string text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '$')
      out += dir;
    else
      out += c;
  }
  return out;
}

inline std::string last_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A FaultFs that writes down each rename asked of it as "from>to" (last components, or the path
// below `base` when that is set), and each folder created or removed as "+name" and "-name".
class RecordingFs : public FaultFs {
 public:
  std::vector<std::string> renames;
  std::string base;

  void rename_no_replace(const std::string& from, const std::string& to) override {
    renames.push_back(shown(from) + ">" + shown(to));
    FaultFs::rename_no_replace(from, to);
  }
  void create_directory(const std::string& path) override {
    renames.push_back("+" + shown(path));
    FaultFs::create_directory(path);
  }
  void remove_directory(const std::string& path) override {
    renames.push_back("-" + shown(path));
    FaultFs::remove_directory(path);
  }

 private:
  std::string shown(const std::string& path) const {
    if (!base.empty() && path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
        path[base.size()] == '/')
      return path.substr(base.size() + 1);
    return last_name(path);
  }
};

}  // namespace korvane::testing
