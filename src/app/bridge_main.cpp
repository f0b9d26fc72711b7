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

#include "app/bridge.hpp"
#include "app/json_codec.hpp"

namespace {

using korvane::app::json;

std::string answer(const std::string& line) {
  json reply = json::object();
  try {
    const json request = korvane::app::parse_json(line);
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
      throw korvane::app::CallFailed("İstek {\"op\": ad, \"args\": [...]} biçiminde olmalı.");
    // The arguments are used in place: a preview's list of files can be a hundred thousand records.
    static const json no_args = json::array();
    const auto args = request.find("args");
    json value = korvane::app::dispatch(request["op"].get_ref<const std::string&>(),
                                        args != request.end() ? *args : no_args);
    reply["ok"] = true;
    reply["value"] = std::move(value);
  } catch (const std::exception& e) {
    reply = json::object();
    reply["ok"] = false;
    reply["error"] = e.what();
  }
  return korvane::app::dump_json(reply);
}

}  // namespace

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
    std::string out = answer(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
