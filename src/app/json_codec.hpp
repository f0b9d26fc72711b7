// JSON text <-> values, carrying file names that are not valid UTF-8 without loss.
//
// In memory a text is the byte string the file system uses. In JSON text each byte that does not
// decode as UTF-8 is written as a lone surrogate escape \udc80..\udcff, and such an escape is read
// back as that byte: the convention many runtimes use, so a name read from disk, shown by the page
// and sent back maps to the very same bytes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvane::app {

using json = nlohmann::ordered_json;

// Throws std::runtime_error (Turkish message) for text that is not JSON, lone surrogates outside
// \udc80..\udcff, or nesting deeper than a sane bound.
json parse_json(std::string_view text);
std::string dump_json(const json& value);

}  // namespace korvane::app
