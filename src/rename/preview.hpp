// The preview: every new name, its target path and whether that target collides. Reads the disk,
// never changes it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/fs.hpp"
#include "fs/progress.hpp"
#include "rules/rules.hpp"

namespace korvane::rename {

using json = nlohmann::ordered_json;

// {"success": true, "results": [PreviewItem...], "changed": n, "conflicts": n}
// or {"success": false, "error": text}. Catches every failure.
json preview_rename(const json& files, const json& rules, fs::FileSystem& fs,
                    const Progress& progress = {});

// The three keys of a record that the preview reads. An empty `dir` is no folder (the record's
// key was missing, null or empty), and the target is then the new name alone.
struct PreviewInput {
  std::string_view path;
  std::string_view name;
  std::string_view dir;
  // The record's `details` (what read_details gave for it), read only by rules that use details;
  // null when the record has none, and the preview then reads them from the file.
  const json* details = nullptr;
  // Or, with `details` null, the members of its `details` object, as rules::FileFacts holds them.
  std::span<const rules::DetailMember> members = {};
  bool members_given = false;
};

// One row of the answer. `path` and `old` view the input's texts. A row whose new name the
// computation could not finish (it would pass rules::kNameBound) carries why in `unfit`, written
// out as a seventh key; it has no new name or target, takes no part in the conflicts, and the
// other rows are computed as ever.
struct PreviewRow {
  std::string_view path;
  std::string_view old;
  std::string new_name;
  std::string target;
  bool changed = false;
  bool conflict = false;
  std::string unfit;
  // What the row's reader should know about its new name, from rules beyond the documented keys
  // (a detail the file lacks, a name put into ASCII) or about its folder (one the program may not
  // write to); written out as a key of its own when set.
  std::string note;
};

// A preview before it is written out: as JSON values (to_json) or straight to text for the page
// (app/answers.hpp), the two always alike.
struct Preview {
  bool success = true;
  std::string error;  // when !success
  std::vector<PreviewRow> rows;
  std::size_t changed = 0;
  std::size_t conflicts = 0;
};

// preview_rename before its answer becomes JSON values: of the page's JSON values, or of records
// already read and checked. Catches every failure.
Preview compute_preview(const json& files, const json& rules, fs::FileSystem& fs,
                        const Progress& progress = {});
Preview compute_preview(std::span<const PreviewInput> files, const json& rules, fs::FileSystem& fs,
                        const Progress& progress = {});

json to_json(const Preview& preview);

}  // namespace korvane::rename
