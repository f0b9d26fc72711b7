// list_folder and list_files: what the user picked, turned into FileRecords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"

namespace korvane::listing {

using json = nlohmann::ordered_json;

// One file as a listing gives it. Its stem and extension are the name's own split
// (split_extension), so they are not stored twice.
struct FileRecord {
  std::string path;
  std::string name;
  std::string dir;
  std::uint64_t size = 0;
};

// The last dot starts the extension unless it is the first or the last character: "a.tar.gz" ->
// ("a.tar", ".gz"), ".profile" -> (".profile", ""), "a." -> ("a.", "").
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// The answer of a listing before it is written out: as JSON values for the bridge's callers, or
// straight to text for the page (app/answers.hpp), the two always alike.
struct Listing {
  bool success = true;
  std::string error;                  // when !success
  std::vector<FileRecord> files;      // when success, in listing order
  std::optional<std::string> folder;  // list_folder only
};

// {"success", "files": [{"path", "name", "stem", "ext", "dir", "size"}...], "folder"} or
// {"success": false, "error"}.
json to_json(const Listing& listing);

// list_folder and list_files below, before they become JSON values; they throw alike.
Listing list_folder_records(const json& folder_path, const json& include_subfolders,
                            fs::FileSystem& fs, const Progress& progress = {});
Listing list_files_records(const json& paths, fs::FileSystem& fs, const Progress& progress = {});

// {"success": true, "files": [FileRecord...], "folder": text} or {"success": false, "error": text}.
// Throws (a failed call) for a folder_path that is not text and for a directory test that fails
// for another reason than the folder not being there.
json list_folder(const json& folder_path, const json& include_subfolders, fs::FileSystem& fs,
                 const Progress& progress = {});

// {"success": true, "files": [...]}; catches nothing.
json list_files(const json& paths, fs::FileSystem& fs, const Progress& progress = {});

}  // namespace korvane::listing
