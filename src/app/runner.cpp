#include "app/runner.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/answer_parts.hpp"
#include "app/answers.hpp"
#include "app/api.hpp"
#include "app/bridge.hpp"
#include "app/json_codec.hpp"
#include "app/json_reader.hpp"

namespace korvane::app {

namespace {

// A request's operation name and the text of its arguments, found without building the
// arguments: those of a preview are a hundred thousand records that the bridge reads from the
// text itself. nullopt for a request of any other shape (not an object, no text "op", a key given
// twice), which answer_values() reads as JSON values and answers in its own words.
struct Request {
  std::string op;
  std::string_view args = "[]";
};

std::optional<Request> scan(std::string_view line) {
  try {
    detail::JsonReader r(line, text::native_name_form);
    if (!r.eat('{')) return std::nullopt;
    Request request;
    bool op = false, args = false;
    std::string scratch;
    if (!r.eat('}')) {
      do {
        if (!r.at_string()) return std::nullopt;
        const std::string key(r.read_string(scratch));
        if (!r.eat(':')) return std::nullopt;
        if (key == "op") {
          if (op || !r.at_string()) return std::nullopt;
          op = true;
          request.op = std::string(r.read_string(scratch));
        } else if (key == "args") {
          if (args) return std::nullopt;
          args = true;
          r.skip_space();
          const std::size_t start = r.position();
          r.skip_value(1);
          request.args = line.substr(start, r.position() - start);
        } else {
          r.skip_value(1);
        }
      } while (r.eat(','));
      if (!r.eat('}')) return std::nullopt;
    }
    if (!op || !r.at_end()) return std::nullopt;
    return request;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The arguments of the request a preview usually comes as, {"op": "preview_rename", "args": [...]}
// with nothing after the arguments: the rest of the line up to its closing brace, unread. The
// preview's own reader then reads them once, to their end (a full scan first would read a
// hundred thousand records twice); arguments it does not take go the way of every other request.
std::optional<std::string_view> plain_preview_args(std::string_view line) {
  try {
    detail::JsonReader r(line, text::native_name_form);
    std::string scratch;
    if (!r.eat('{') || !r.at_string() || r.read_string(scratch) != "op" || !r.eat(':') ||
        !r.at_string() || r.read_string(scratch) != "preview_rename" || !r.eat(',') ||
        !r.at_string() || r.read_string(scratch) != "args" || !r.eat(':'))
      return std::nullopt;
    r.skip_space();
    const std::size_t start = r.position();
    std::size_t end = line.size();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (end > start && space(line[end - 1])) --end;
    if (end == start || line[end - 1] != '}') return std::nullopt;
    --end;
    while (end > start && space(line[end - 1])) --end;
    return line.substr(start, end - start);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string failed(const char* error) {
  json reply = json::object();
  reply["ok"] = false;
  reply["error"] = error;
  return dump_json(reply);
}

std::string answer_values(std::string_view line) {
  json reply = json::object();
  try {
    const json request = parse_json(line);
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
      throw CallFailed("İstek {\"op\": ad, \"args\": [...]} biçiminde olmalı.");
    // The arguments are used in place: a preview's list of files can be a hundred thousand records.
    static const json no_args = json::array();
    const auto args = request.find("args");
    json value = dispatch(request["op"].get_ref<const std::string&>(),
                          args != request.end() ? *args : no_args);
    reply["ok"] = true;
    reply["value"] = std::move(value);
  } catch (const std::exception& e) {
    reply = json::object();
    reply["ok"] = false;
    reply["error"] = e.what();
  }
  return dump_json(reply);
}

// A preview's request as read and its rows: what its answer's text is made from.
struct PreviewWorkings {
  PreviewRequest request;
  rename::Preview preview;
};

}  // namespace

void answer_pieces(std::string_view line, std::vector<std::string>& pieces, Workings* keep) {
  pieces.clear();
  if (const std::optional<std::string_view> args = plain_preview_args(line)) {
    // The answer is written in place after its envelope: at a million rows it is 140 MB, which a
    // copy into the envelope would hold twice. The request read and checked is the page's plain
    // shape (read_preview_request); any other goes the general way below.
    pieces.emplace_back("{\"ok\":true,\"value\":");
    try {
      auto work = std::make_unique<PreviewWorkings>();
      if (read_preview_request(*args, work->request)) {
        detail::guarded("preview_rename", [&] {
          work->preview = Api().preview_rename(work->request.files, work->request.rules);
          write_preview_pieces(work->preview, pieces);
        });
        pieces.back() += '}';
        if (keep != nullptr) *keep = std::move(work);
        return;
      }
    } catch (const std::exception& e) {
      pieces.assign(1, failed(e.what()));
      return;
    }
    pieces.clear();
  }
  const std::optional<Request> request = scan(line);
  if (!request) {
    pieces.push_back(answer_values(line));
    return;
  }
  try {
    const std::string value = dispatch_text(request->op, request->args);
    std::string& out = pieces.emplace_back();
    out.reserve(value.size() + 32);  // room for the line's end too
    out += "{\"ok\":true,\"value\":";
    out += value;
    out += '}';
  } catch (const std::exception& e) {
    pieces.assign(1, failed(e.what()));
  }
}

std::string answer_line(std::string_view line) {
  std::vector<std::string> pieces;
  answer_pieces(line, pieces);
  if (pieces.size() == 1) return std::move(pieces[0]);
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size + 1);  // room for the line's end too
  for (const std::string& piece : pieces) out += piece;
  return out;
}

}  // namespace korvane::app
