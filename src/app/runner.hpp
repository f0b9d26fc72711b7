// The headless runner's protocol: one request line, {"op": NAME, "args": [...]}, to one answer
// line, {"ok": true, "value": ...} or {"ok": false, "error": "..."}, without the line's end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::app {

// Never throws for any content of `line`.
std::string answer_line(std::string_view line);

// The same answer as pieces in order, for a caller that sends them on one after another: their
// texts joined are answer_line(line). A large preview comes as the parts its writers made, which
// joining would copy whole.
void answer_pieces(std::string_view line, std::vector<std::string>& pieces);

}  // namespace korvane::app
