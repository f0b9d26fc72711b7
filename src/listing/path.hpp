// The normalised path form: text rules alone, never the file system. Both styles are always
// compiled, so the Windows rules are tested on Linux too.
#pragma once

#include <string>
#include <string_view>

#include "path/join.hpp"

namespace korvane::listing {

using path::native_style;
using path::PathStyle;

// "" -> "."; separators unified (Windows: "\" written); empty and "." components dropped; ".."
// kept; trailing separator dropped except at a root ("/", "C:\", "\\server\share\").
std::string normalise(std::string_view path, PathStyle style = native_style);

// The last component of a normalised path ("" for a root).
std::string last_component(std::string_view normalised, PathStyle style = native_style);

// The normalised path without its last component; a root keeps its separator; a relative path
// of one component has the parent ".".
std::string parent(std::string_view normalised, PathStyle style = native_style);

// `dir` normalised, then one separator and `name` (none after a root; "." + name = name).
std::string join(std::string_view dir, std::string_view name, PathStyle style = native_style);

// join() for a `dir` already in the normalised form, for callers that join many names to one
// folder and normalise it once.
std::string join_normalised(std::string dir, std::string_view name, PathStyle style = native_style);

}  // namespace korvane::listing
