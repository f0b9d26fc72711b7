// JSON text <-> values, carrying file names that are not valid UTF-8 without loss.
//
// In memory a text is the byte string the file system uses, in the system's name form
// (text/names.hpp). What UTF-8 alone does not cover travels in JSON text as a lone surrogate
// escape, and such an escape is read back into the same bytes: on POSIX a byte that does not
// decode is \udc80..\udcff (the convention many runtimes use); on Windows a lone surrogate of a
// name is itself. So a name read from disk, shown by the page and sent back maps to the very same
// bytes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "text/names.hpp"

namespace korvane::app {

using json = nlohmann::ordered_json;

// Throws std::runtime_error (Turkish message) for text that is not JSON, a lone surrogate the name
// form cannot hold (POSIX: outside \udc80..\udcff), or nesting deeper than a sane bound.
json parse_json(std::string_view text, text::NameForm form = text::native_name_form);
std::string dump_json(const json& value, text::NameForm form = text::native_name_form);

// Appends one text as dump_json writes it, quotes included.
void append_json_string(std::string_view text, std::string& out,
                        text::NameForm form = text::native_name_form);

}  // namespace korvane::app
