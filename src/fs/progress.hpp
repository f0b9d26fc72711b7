// How long operations (listing, preview, rename) tell how far they have come. `total` is 0 when
// it is not known yet (a listing still walking). Called often and cheaply; whoever shows it
// decides how often to repaint.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace korvane {

using Progress = std::function<void(std::string_view stage, std::size_t done, std::size_t total)>;

}  // namespace korvane
