// The computation of one new file name from an old name, a position in the batch and the
// RenameRules object the page sent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::rules {

using json = nlohmann::ordered_json;

// A rules failure; what() is a Turkish text for the user naming what is wrong.
class RulesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bound of one computation: a new name that would pass this many bytes is not built. It lies
// far past what any file system takes (255), so reaching it is a verdict on that one name.
inline constexpr std::size_t kNameBound = 4096;

// The new name of one file would pass kNameBound. A verdict on that name alone: a preview marks
// the row and goes on with the others.
class NameTooLong : public RulesError {
 public:
  using RulesError::RulesError;
};

// Details of a file that a template may use (the `details` key of the rules), as the details
// module groups them: the preview reads these groups for the files that lack them.
enum DetailGroup : unsigned { kFileTimes = 1, kPhoto = 2, kMusic = 4 };

// What the rules need of a batch beyond each file's name and position.
struct Needs {
  unsigned detail_groups = 0;  // DetailGroup bits of the placeholders the template holds
  bool per_folder = false;     // numbering restarts in each folder (`number_per_folder`)
  // The keys of a file's details that the placeholders read (all others may be left out).
  std::vector<std::string> detail_keys;
};

// The keys of a file's details that the placeholders read, each known by its number, so that a
// record's details are held (and searched) without their keys' texts. Any other key is of no use
// to the rules.
enum class DetailKey : std::uint8_t {
  taken,
  modified,
  created,
  camera,
  width,
  height,
  artist,
  album,
  title,
  track,
  year,
  note,
};
inline constexpr std::size_t kDetailKeyCount = 12;
// The key's number, or none for a key no placeholder reads.
std::optional<DetailKey> detail_key(std::string_view key);

// One member of a file's details as read straight from a text (the records of a large preview
// bring them so, sparing a JSON value for each), of a key the placeholders read: a text or an
// integer as the JSON value holds them (`integer` as get<std::int64_t>() gives it), or any other
// value, which the placeholders read as no value. Sixteen bytes: a preview of a million records
// holds several for each.
class DetailMember {
 public:
  enum class Kind : unsigned char { text, integer, other };

  static DetailMember of_text(DetailKey key, std::string_view text) {
    DetailMember m(key, Kind::text);
    m.value_.text = text.data();
    // A text past 4 GiB keeps 4 GiB of it, which is as much past the bound on names: the name
    // made from it is as unfit as it would be whole.
    m.size_ = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    return m;
  }
  static DetailMember of_integer(DetailKey key, std::int64_t value) {
    DetailMember m(key, Kind::integer);
    m.value_.integer = value;
    return m;
  }
  static DetailMember other(DetailKey key) { return DetailMember(key, Kind::other); }

  DetailKey key() const { return key_; }
  Kind kind() const { return kind_; }
  // Only for a text and an integer, in turn.
  std::string_view text() const { return {value_.text, size_}; }
  std::int64_t integer() const { return value_.integer; }

 private:
  DetailMember(DetailKey key, Kind kind) : key_(key), kind_(kind) {}
  DetailKey key_;
  Kind kind_;
  std::uint32_t size_ = 0;
  union {
    const char* text;
    std::int64_t integer;
  } value_{nullptr};
};
static_assert(sizeof(DetailMember) == 16);

// What one file brings beyond its name.
struct FileFacts {
  // Its details, as details::read gives them (null: none were read).
  const json* details = nullptr;
  // The position that counts for its number: its position in the batch, or in its own folder
  // when the numbering restarts there.
  std::uint64_t number_index = 0;
  // Or its details as the members of an object, in their order (a key given twice counts by its
  // last value), when `members_given` holds and `details` is null.
  std::span<const DetailMember> members = {};
  bool members_given = false;
};

// The rules of one batch, read and converted once (the pattern compiled once), then applied to
// every name. Reading is deferred to the first apply(), so that a batch without files reports no
// failure and a bad setting is reported when the first file is computed.
class Rules {
 public:
  // `rules` is read at the first apply(), not here, so it must outlive this object: building one
  // from a temporary (which would be gone by then) does not compile.
  explicit Rules(const json& rules);
  Rules(const json&&) = delete;
  ~Rules();
  Rules(Rules&&) noexcept;
  Rules& operator=(Rules&&) noexcept;

  // The new name for `name` (must be a JSON text) at 0-based `index`. Throws RulesError
  // (NameTooLong when the new name would pass kNameBound).
  std::string apply(const json& name, std::uint64_t index);
  // The same for a name already known to be text.
  std::string apply_text(std::string_view name, std::uint64_t index);
  // The same with what the file brings beyond its name; what the row's reader should know (a
  // detail the file lacks, a name put into ASCII) is appended to `note`.
  std::string apply_text(std::string_view name, std::uint64_t index, const FileFacts& facts,
                         std::string& note);

  // Reads the rules if not yet done. A failed reading needs nothing: apply() reports it.
  Needs needs();

 private:
  struct Compiled;
  void compile();
  const json* source_;
  std::unique_ptr<Compiled> compiled_;
};

// One computation on its own: Rules(rules).apply(name, index).
std::string apply_rules(const json& name, std::uint64_t index, const json& rules);

}  // namespace korvane::rules
