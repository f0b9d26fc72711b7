// What a file holds beyond its name: its times, a photo's date taken, camera and size, a piece of
// music's tags. Read only on request, headers only, several files at once.
//
// The details of one file are a JSON object with a key for each value found (absent when the file
// has none): "modified", "created", "taken" (local time, "YYYY-MM-DDTHH:MM:SS"), "camera",
// "width", "height", "artist", "album", "title", "track", "year", and "note" when something could
// not be read (the values that could stay).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/progress.hpp"

namespace korvane::details {

using json = nlohmann::ordered_json;

// Which details to read; or-ed together.
enum Group : unsigned {
  file_times = 1,  // modified, created
  photo = 2,       // taken, camera, width, height
  music = 4,       // artist, album, title, track, year
  all_groups = 7,
};

// The details of the file at `path` (the system's own name form). Never throws for the file's
// sake: what cannot be read is left out and said in "note".
json read(std::string_view path, unsigned groups);

// The same for many files, in their order, several at a time; progress("details", done, total).
std::vector<json> read_many(std::span<const std::string_view> paths, unsigned groups,
                            const Progress& progress = {});

// The operation read_details(files, groups): files are records of a listing (their "path" is
// read); groups a list of "file", "photo", "music" (null: all three). {"success": true,
// "details": [...]} in the files' order, or {"success": false, "error"} for malformed arguments.
json read_details(const json& files, const json& groups, const Progress& progress = {});

}  // namespace korvane::details
