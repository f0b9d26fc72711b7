// The page's short form of a list of preview records, written out as the list's own JSON text.
//
// The page sends the records of a preview once for every listing, {name, dir, path} each, and
// mostly the path is its folder, one separator and its name. Through the web channel the list is
// written and read twice (the channel wraps it in a message of its own), so the page sends such a
// list short instead: [separator, [folder...], [folder index, name, ...]], each text exactly as
// JSON.stringify wrote it. The program then writes the very text JSON.stringify(list) would have
// given: the escapes of a text do not depend on what stands beside it, and the separator keeps a
// folder's last character and a name's first apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

// The list's JSON text, or nullopt when `short_form` is not of that shape.
std::optional<std::string> expand_records(std::string_view short_form);

}  // namespace korvane::app
