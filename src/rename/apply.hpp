// The two-phase rename: park every file that changes under a temporary name in its own
// directory, then place each under its new name or put it back when that name is held.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"

namespace korvane::rename {

using json = nlohmann::ordered_json;

// How a file that no other item of the batch contests is moved: straight to its new name in one
// move, in its turn of phase 1 (the outcome is the same as parking it, and it costs half the
// moves), or parked and placed like every other. The second is the plain two-phase run, kept so
// that the first can be compared with it.
enum class Moves { direct_where_uncontested, park_every_file };

// {"success", "renamed", "errors", "message"} after a finished run, or
// {"success": false, "error", "renamed", "errors"} after a failure that stopped it.
json apply_rename(const json& items, fs::FileSystem& fs, const Progress& progress = {},
                  Moves moves = Moves::direct_where_uncontested);

// One file of a batch as the program itself holds it: its path and the name it is to get, viewed
// where the caller keeps them.
struct RenameItem {
  std::string_view path;
  std::string_view new_name;
};

// The same run over items the program holds (no JSON values are built for them), with the same
// answer as the JSON form gives for the items {"path": path, "new": new_name} in this order.
json apply_rename(std::span<const RenameItem> items, fs::FileSystem& fs,
                  const Progress& progress = {}, Moves moves = Moves::direct_where_uncontested);

// Asks the run in progress, and every later one, to end as soon as it safely can: a run still
// parking puts back what it has parked (fewer moves than parking the rest and placing them all),
// a run placing finishes. For a program about to quit; safe to call from a signal handler.
// `stop` false takes the request back (for tests).
void request_stop(bool stop = true) noexcept;

}  // namespace korvane::rename
