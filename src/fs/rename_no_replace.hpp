// The rename that never replaces an existing entry, on its own so the platform file system and the
// fault tests share one implementation.
#pragma once

#include <string>

namespace korvane::fs {

// Gives `from` the name `to`; fails with FsError, changing nothing, when `to` exists or the system
// refuses. Never falls back to a rename that could replace.
void rename_no_replace_native(const std::string& from, const std::string& to);

#ifndef _WIN32
// The same relative to open directories: the entry `from` of the directory `from_dir` gets the
// name `to` in `to_dir` (descriptors, or AT_FDCWD for paths). `from_dir_text` and `to_dir_text`
// are the paths of the two directories, which the texts of a refusal join with the names ("" when
// the names are paths themselves).
void rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                          const std::string& from_dir_text, const std::string& to_dir_text);
#endif

}  // namespace korvane::fs
