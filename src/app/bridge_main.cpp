// The headless bridge: one request per line on standard input, {"op": NAME, "args": [...]}, and
// exactly one answer per line on standard output, {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}. It never stops on bad input and ends with 0 at end of input.
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/runner.hpp"

int main() {
#ifdef _WIN32
  // Requests and answers are bytes: without this the C runtime writes CR LF for every LF and
  // takes a 0x1A byte for the end of the input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string out = korvane::app::answer_line(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
