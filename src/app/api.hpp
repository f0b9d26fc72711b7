// Api: the seven operations the page may call. It holds nothing; each operation works only on its
// arguments, the file system and the desktop.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/progress.hpp"

namespace korvane::app {

using json = nlohmann::ordered_json;

class Api {
 public:
  json select_folder() const;
  json select_files() const;
  json list_folder(const json& folder_path, const json& include_subfolders,
                   const Progress& progress = {}) const;
  json list_files(const json& paths, const Progress& progress = {}) const;
  json preview_rename(const json& files, const json& rules, const Progress& progress = {}) const;
  json apply_rename(const json& items, const Progress& progress = {}) const;
  json open_folder(const json& folder_path) const;
};

}  // namespace korvane::app
