// The two large answers written straight to text, and the large request read without building
// JSON values. A listing of 100,000 files or a preview of as many rows costs, as JSON values, about
// as much again as the work itself; these give the very text that dump_json would give.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "listing/listing.hpp"
#include "rename/preview.hpp"
#include "rules/rules.hpp"
#include "text/names.hpp"

namespace korvane::app {

using json = nlohmann::ordered_json;

// dump_json(listing::to_json(listing)), appended to `out`.
void write_listing(const listing::Listing& listing, std::string& out,
                   text::NameForm form = text::native_name_form);

// dump_json(rename::to_json(preview)), appended to `out`.
void write_preview(const rename::Preview& preview, std::string& out,
                   text::NameForm form = text::native_name_form);

// The same text as pieces that follow the text in `pieces.back()` (an empty piece is added when
// there is none), in order: a large preview's rows come as the parts its several writers made,
// which a caller that only sends them on need not join (at 100,000 rows a copy of 16 MB, and as
// much memory again).
void write_preview_pieces(const rename::Preview& preview, std::vector<std::string>& pieces,
                          text::NameForm form = text::native_name_form);

// The arguments of preview_rename, read. The records' texts view the request text itself or
// `decoded` (the texts that held escapes), so both must outlive the records.
struct PreviewRequest {
  PreviewRequest() = default;
  PreviewRequest(const PreviewRequest&) = delete;  // the records view what it holds
  PreviewRequest& operator=(const PreviewRequest&) = delete;

  std::vector<rename::PreviewInput> files;
  json rules;
  std::deque<std::string> decoded;
  // The records' `details`: an object's members (rules::DetailMember), which they view, or any
  // other value as a JSON value.
  std::vector<rules::DetailMember> members;
  std::deque<json> details;
};

// Reads `args` when it has the page's plain shape: [[record...], rules], each record an object
// whose "path" and "name" are texts and whose "dir" is a text or null, each key at most once
// (other keys are read for their checks and left). False for anything else, `out` then
// unspecified: such requests go the general way, which gives them their own answers and errors.
bool read_preview_request(std::string_view args, PreviewRequest& out,
                          text::NameForm form = text::native_name_form);

}  // namespace korvane::app
