// Helpers shared by the rename tests: a snapshot of one directory, items written with a
// placeholder for the directory, and a FileSystem that records every rename it is asked for.
#pragma once

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "support/fault_fs.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {

using json = nlohmann::ordered_json;

// The run records of the tests go to a folder of their own, never to the user's state folder;
// removed with everything in it when the test program ends.
inline const std::string& state_home() {
  static const TempDir folder;
  static const bool set = [] {
#ifdef _WIN32
    return _putenv_s("LOCALAPPDATA", folder.path().c_str()) == 0;
#else
    return ::setenv("XDG_STATE_HOME", folder.path().c_str(), 1) == 0;
#endif
  }();
  (void)set;
  return folder.path();
}
inline const std::string& state_home_set = state_home();

// The records left in the tests' state folder.
inline std::vector<std::string> records_left() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(state_home() + "/korvane"), ec))
    names.push_back(utf8_of(e.path().filename()));
  return names;
}

struct Entry {
  std::string content;
  unsigned long long inode = 0;
};

// name -> content and file number (the inode; on Windows the file ID, as the C runtime's st_ino
// is 0 there), for every entry of `dir` (not descending).
inline std::map<std::string, Entry> snapshot(const std::string& dir) {
  std::map<std::string, Entry> out;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir))) {
    Entry entry;
    const auto type = e.symlink_status().type();
#ifdef _WIN32
    entry.inode = fs::native().status(utf8_of(e.path())).file_number;
#else
    struct stat st {};
    if (lstat(e.path().c_str(), &st) == 0) entry.inode = st.st_ino;
#endif
    if (type == std::filesystem::file_type::regular) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      entry.content = ss.str();
    } else if (type == std::filesystem::file_type::directory) {
      entry.content = "<dir>";
    }
    out[utf8_of(e.path().filename())] = entry;
  }
  return out;
}

// name -> content only.
inline std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto& [name, e] : snapshot(dir)) out[name] = e.content;
  return out;
}

// The items of a JSON text written with "$" for the directory ("$/a.txt"): the text is parsed
// first and "$" replaced inside the strings, so a path is never pasted into JSON text (where a
// Windows path's "\" would start an escape).
inline json with_dir(const std::string& text, const std::string& dir) {
  json items = json::parse(text);
  const auto fill = [&](json& v, const auto& self) -> void {
    if (v.is_string()) {
      std::string s = v.get<std::string>(), out;
      for (char c : s) out += c == '$' ? dir : std::string(1, c);
      v = out;
    } else if (v.is_structured()) {
      for (auto& child : v) self(child, self);
    }
  };
  fill(items, fill);
  return items;
}

inline bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

inline std::string last_name(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  return path.substr(cut);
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
        is_separator(path[base.size()])) {
      std::string below = path.substr(base.size() + 1);
      for (char& c : below)
        if (is_separator(c)) c = '/';
      return below;
    }
    return last_name(path);
  }
};

}  // namespace korvane::testing
