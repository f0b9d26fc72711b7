// Recovery of a rename run that was cut short, from its run record: each file is found by its
// identity under its old, new or temporary name, and the whole batch is put back or finished.
#pragma once

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"

namespace korvane::rename {

using json = nlohmann::ordered_json;

// The runs cut short, found in the user's state folder; with `folder` a text, only those that
// moved files in that folder. {"success": true, "runs": [{"id", "folders", "files", "at_new",
// "at_old", "at_temp", "missing", "message"}]}. Records of runs that moved nothing go without a
// word; a run still going on (in this or another copy of the program) is not listed.
json find_interrupted(const json& folder, fs::FileSystem& fs);

// Puts the run `id` back ("back": every file under its old name) or finishes it ("finish": every
// file under its new name, or back under its old one where the new name is held, as the run
// would have). {"success", "at_old", "at_new", "errors", "message"}; the record goes once no file
// is left under a temporary name. A recovery cut short can be started again.
json recover_rename(const json& id, const json& direction, fs::FileSystem& fs);

}  // namespace korvane::rename
