// The headless runner's protocol: one request line, {"op": NAME, "args": [...]}, to one answer
// line, {"ok": true, "value": ...} or {"ok": false, "error": "..."}, without the line's end.
#pragma once

#include <string>
#include <string_view>

namespace korvane::app {

// Never throws for any content of `line`.
std::string answer_line(std::string_view line);

}  // namespace korvane::app
