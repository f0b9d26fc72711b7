#pragma once

#include <string>
#include <string_view>

namespace korvane::app {

// The absolute path of `relative` in the resource directory, where the page files are placed:
// <prefix>/share/korvane for a program installed as <prefix>/bin/korvane, otherwise the directory
// that holds the program's executable. Does not test that the file exists.
std::string resource_path(std::string_view relative);

}  // namespace korvane::app
