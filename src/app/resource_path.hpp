#pragma once

#include <string>
#include <string_view>

namespace korvane::app {

// The absolute path of `relative` in the directory that holds the program's executable, where the
// page files are placed. Does not test that the file exists.
std::string resource_path(std::string_view relative);

}  // namespace korvane::app
