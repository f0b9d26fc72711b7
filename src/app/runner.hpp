// The headless runner's protocol: one request line, {"op": NAME, "args": [...]}, to one answer
// line, {"ok": true, "value": ...} or {"ok": false, "error": "..."}, without the line's end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::app {

// Never throws for any content of `line`.
std::string answer_line(std::string_view line);

// What an answer was made from (a preview's records as read and its rows), handed to a caller
// that would rather let go of it later: a hundred thousand rows take milliseconds to free.
using Workings = std::shared_ptr<void>;

// The same answer as pieces in order, for a caller that sends them on one after another: their
// texts joined are answer_line(line). A large preview comes as the parts its writers made, which
// joining would copy whole. With `keep`, what the answer was made from may be left in it (the
// pieces never refer to it), else it is let go before the return.
void answer_pieces(std::string_view line, std::vector<std::string>& pieces,
                   Workings* keep = nullptr);

}  // namespace korvane::app
