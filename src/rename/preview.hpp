// The preview: every new name, its target path and whether that target collides. Reads the disk,
// never changes it.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"

namespace korvane::rename {

using json = nlohmann::ordered_json;

// {"success": true, "results": [PreviewItem...], "changed": n, "conflicts": n}
// or {"success": false, "error": text}. Catches every failure.
json preview_rename(const json& files, const json& rules, fs::FileSystem& fs,
                    const Progress& progress = {});

}  // namespace korvane::rename
