// The rename that never replaces an existing entry, on its own so the platform file system and the
// fault tests share one implementation.
#pragma once

#include <string>

namespace korvane::fs {

// Gives `from` the name `to`; fails with FsError, changing nothing, when `to` exists or the system
// refuses. Never falls back to a rename that could replace.
void rename_no_replace_native(const std::string& from, const std::string& to);

}  // namespace korvane::fs
