// libFuzzer over the bridge: arbitrary bytes as the JSON text of the arguments of a read-only
// operation (preview_rename, list_files; not list_folder, whose walk of any folder named, ".." or
// "/" with subfolders, is a long but correct answer). Every outcome must be a value or a
// CallFailed; a crash, a hang, a sanitizer report or any other exception is a bug. Texts that the
// codec reads must also come back unchanged from a dump and a second read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/bridge.hpp"
#include "app/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Only operations that never change the disk: the fuzzer runs in a real working directory.
  static constexpr std::string_view kOps[] = {"preview_rename", "list_files"};
  const std::string_view op = kOps[data[0] % 2];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  try {
    const korvane::app::json parsed = korvane::app::parse_json(text);
    const std::string dumped = korvane::app::dump_json(parsed);
    if (korvane::app::dump_json(korvane::app::parse_json(dumped)) != dumped) std::abort();
  } catch (const std::runtime_error&) {
    // Not JSON: the call below must refuse it too.
  }

  try {
    korvane::app::dispatch_text(op, text);
  } catch (const korvane::app::CallFailed&) {
  }
  return 0;
}
