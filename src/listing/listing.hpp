// list_folder and list_files: what the user picked, turned into FileRecords.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"

namespace korvane::listing {

using json = nlohmann::ordered_json;

// {"success": true, "files": [FileRecord...], "folder": text} or {"success": false, "error": text}.
// Throws (a failed call) for a folder_path that is not text and for a directory test that fails
// for another reason than the folder not being there.
json list_folder(const json& folder_path, const json& include_subfolders, fs::FileSystem& fs,
                 const Progress& progress = {});

// {"success": true, "files": [...]}; catches nothing.
json list_files(const json& paths, fs::FileSystem& fs, const Progress& progress = {});

}  // namespace korvane::listing
