// The bridge between the page and Api: a plain function of (operation name, JSON arguments) to
// one JSON value, or a failed call. The window and the headless runner both go through it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fs/progress.hpp"

namespace korvane::app {

using json = nlohmann::ordered_json;

// A call that completes without a value; what() is the message the page's promise rejects with.
class CallFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs operation `op` with the arguments `args` (a JSON list). Throws CallFailed for an unknown or
// internal name, a wrong number of arguments, and every failure the operation does not answer
// as a value.
json dispatch(std::string_view op, const json& args, const Progress& progress = {});

// The same over JSON texts: `args_json` is a JSON list, the answer the value's JSON text. Texts
// carry undecodable file-name bytes as lone surrogates \udc80..\udcff (see json_codec.hpp).
std::string dispatch_text(std::string_view op, std::string_view args_json,
                          const Progress& progress = {});

// preview_rename over its arguments' text when they have the page's plain shape (see
// read_preview_request): the answer, as dispatch_text gives it, appended to `out`, and true; false
// with `out` unchanged for any other shape, which dispatch_text reads as JSON values. Throws as
// dispatch_text does.
bool dispatch_preview_text(std::string_view args_json, std::string& out,
                           const Progress& progress = {});

// The operations that open a dialog on the main window and so must run on its thread.
bool is_dialog_operation(std::string_view op);

}  // namespace korvane::app
