// libFuzzer over the new-name computation: a random rules object (every key, values of every JSON
// kind, patterns and templates from the input), a random name of arbitrary bytes and a random
// position. A failure must be a RulesError; anything else, and any sanitizer report, is a bug.
// The text helpers' round trip is checked on the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/rules.hpp"
#include "text/text.hpp"

namespace {

using korvane::rules::json;

const char* const kKeys[] = {"mode",         "find",          "replace",    "prefix",
                             "suffix",       "case",          "regex",      "numbering",
                             "number_start", "number_digits", "number_pos", "new_ext",
                             "remove_chars", "template"};
const char* const kWords[] = {"find_replace", "regex", "template", "keep",   "lower",
                              "upper",        "title", "sentence", "prefix", "suffix",
                              "replace",      "0",     " -3 ",     "7.5",    "{name}{num}{ext}"};

json value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::int64_t>();
    case 3:
      return in.ConsumeIntegral<std::uint64_t>();
    case 4:
      return in.ConsumeFloatingPoint<double>();
    case 5:
      return kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
    case 6: {
      if (depth > 2) return json::array();
      json a = json::array();
      for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) a.push_back(value(in, depth + 1));
      return a;
    }
    case 7:
      return depth > 2 ? json::object() : json{{"k", value(in, depth + 1)}};
    default:
      return in.ConsumeRandomLengthString(64);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  json rules = json::object();
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n)
    rules[kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)]] = value(in, 0);
  if (in.ConsumeIntegralInRange(0, 15) == 0) rules = value(in, 0);
  const std::uint64_t index = in.ConsumeIntegralInRange<std::uint64_t>(0, 1000);
  const std::string name = in.ConsumeRemainingBytesAsString();

  if (korvane::text::encode(korvane::text::decode(name)) != name) std::abort();
  (void)korvane::text::title(name);
  (void)korvane::text::sentence(name);

  try {
    korvane::rules::Rules compiled(rules);
    const std::string result = compiled.apply(json(name), index);
    if (result.empty()) std::abort();  // a new name is never empty
    (void)compiled.apply(json(result), index + 1);
  } catch (const korvane::rules::RulesError&) {
  }
  return 0;
}
