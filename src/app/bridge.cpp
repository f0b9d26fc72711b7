#include "app/bridge.hpp"

#include <array>
#include <new>
#include <string>
#include <variant>

#include "app/answer_parts.hpp"
#include "app/answers.hpp"
#include "app/api.hpp"
#include "app/json_codec.hpp"

namespace korvane::app {

using detail::guarded;

namespace {

// The operations offered to the page, in the order of Api, with how many arguments each takes.
// Nothing else is reachable: the rules computation and every other internal stays out of reach.
struct Operation {
  std::string_view name;
  std::size_t min_args;
  std::size_t max_args;
};

// The next two recover a rename run cut short (see rename/recover.hpp); the last reads what the
// files hold (details/details.hpp).
constexpr std::array<Operation, 10> kOperations{{
    {"select_folder", 0, 0},
    {"select_files", 0, 0},
    {"list_folder", 1, 2},
    {"list_files", 1, 1},
    {"preview_rename", 2, 2},
    {"apply_rename", 1, 1},
    {"open_folder", 1, 1},
    {"find_interrupted", 0, 1},
    {"recover_rename", 2, 2},
    {"read_details", 1, 2},
}};

const Operation* find_operation(std::string_view op) {
  for (const auto& o : kOperations)
    if (o.name == op) return &o;
  return nullptr;
}

std::string count_text(std::size_t min, std::size_t max) {
  if (min == max) return std::to_string(min);
  return std::to_string(min) + " ya da " + std::to_string(max);
}

// What an operation answers: a JSON value, or the records of a listing or a preview, which are
// written out as JSON values or straight to text as the caller needs.
using Answer = std::variant<json, listing::Listing, rename::Preview>;

Answer run(std::string_view op, const json& a, const Progress& progress) {
  const Api api;
  if (op == "select_folder") return api.select_folder();
  if (op == "select_files") return api.select_files();
  if (op == "list_folder")
    return api.list_folder(a[0], a.size() > 1 ? a[1] : json(false), progress);
  if (op == "list_files") return api.list_files(a[0], progress);
  if (op == "preview_rename") return api.preview_rename(a[0], a[1], progress);
  if (op == "apply_rename") return api.apply_rename(a[0], progress);
  if (op == "find_interrupted") return api.find_interrupted(a.empty() ? json(nullptr) : a[0]);
  if (op == "recover_rename") return api.recover_rename(a[0], a[1]);
  if (op == "read_details")
    return api.read_details(a[0], a.size() > 1 ? a[1] : json(nullptr), progress);
  return api.open_folder(a[0]);
}

json to_value(Answer&& answer) {
  if (auto* value = std::get_if<json>(&answer)) return std::move(*value);
  if (auto* listing = std::get_if<listing::Listing>(&answer)) return listing::to_json(*listing);
  return rename::to_json(std::get<rename::Preview>(answer));
}

std::string to_text(const Answer& answer) {
  std::string out;
  if (const auto* value = std::get_if<json>(&answer)) {
    out = dump_json(*value);
  } else if (const auto* listing = std::get_if<listing::Listing>(&answer)) {
    write_listing(*listing, out);
  } else {
    write_preview(std::get<rename::Preview>(answer), out);
  }
  return out;
}

void check_call(std::string_view op, const json& args) {
  const Operation* operation = find_operation(op);
  // The name is quoted short: it is whatever the caller sent, of any length.
  if (operation == nullptr) {
    constexpr std::size_t shown = 100;
    std::string name(op.substr(0, shown));
    while (!name.empty() && name.size() < op.size() &&
           (static_cast<unsigned char>(op[name.size()]) & 0xC0) == 0x80)
      name.pop_back();
    throw CallFailed("Bilinmeyen işlem: " + name + (name.size() < op.size() ? "…" : ""));
  }
  if (!args.is_array())
    throw CallFailed(std::string(op) + ": bağımsız değişkenler bir liste olmalı.");
  if (args.size() < operation->min_args || args.size() > operation->max_args) {
    throw CallFailed(std::string(op) + ": " + count_text(operation->min_args, operation->max_args) +
                     " bağımsız değişken bekleniyordu, " + std::to_string(args.size()) +
                     " verildi.");
  }
}

}  // namespace

bool is_dialog_operation(std::string_view op) {
  return op == "select_folder" || op == "select_files";
}

json dispatch(std::string_view op, const json& args, const Progress& progress) {
  check_call(op, args);
  return guarded(op, [&] { return to_value(run(op, args, progress)); });
}

bool dispatch_preview_text(std::string_view args_json, std::string& out, const Progress& progress) {
  PreviewRequest request;
  if (!read_preview_request(args_json, request)) return false;
  guarded("preview_rename", [&] {
    write_preview(Api().preview_rename(request.files, request.rules, progress), out);
  });
  return true;
}

std::string dispatch_text(std::string_view op, std::string_view args_json,
                          const Progress& progress) {
  // The preview's records, sent with every change of the rules, are read from the text itself
  // when they have the page's plain shape; any other request is read as JSON values.
  if (op == "preview_rename") {
    std::string out;
    if (dispatch_preview_text(args_json, out, progress)) return out;
  }
  json args;
  try {
    args = parse_json(args_json);
  } catch (const std::exception& e) {
    throw CallFailed(e.what());
  }
  check_call(op, args);
  return guarded(op, [&] { return to_text(run(op, args, progress)); });
}

}  // namespace korvane::app
