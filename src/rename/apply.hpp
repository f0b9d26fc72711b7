// The two-phase rename: park every file that changes under a temporary name in its own
// directory, then place each under its new name or put it back when that name is held.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"

namespace korvane::rename {

using json = nlohmann::ordered_json;

// {"success", "renamed", "errors", "message"} after a finished run, or
// {"success": false, "error", "renamed", "errors"} after a failure that stopped it.
json apply_rename(const json& items, fs::FileSystem& fs, const Progress& progress = {});

}  // namespace korvane::rename
