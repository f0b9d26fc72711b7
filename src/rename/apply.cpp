// The two-phase rename.
//
// Phase 1 parks every file that is to change under ".__kv_<position>__<old name>" in its own
// directory; phase 2 places each parked file under its new name, or puts it back under its old
// name when the new name is held. Every move is a rename that never replaces an existing entry, so
// at any instant each file of the batch is under its old, its new or its temporary name, and the
// temporary name says which old name it came from. That is what makes a killed run recoverable
// without a journal.
//
// A run that stops early (a malformed item, a refused rename, an existence test that cannot be
// answered) puts every parked and not yet placed file back under its old name before it answers.
// A file whose old name has been taken meanwhile stays under its temporary name, never replacing
// the holder, and an error text names that temporary name so the page can show it.
#include "rename/apply.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/path.hpp"

namespace korvane::rename {
namespace {

using listing::join;
using listing::last_component;
using listing::normalise;
using listing::parent;

constexpr std::string_view temp_prefix = ".__kv_";
constexpr std::string_view temp_infix = "__";

// The longest directory entry name the usual file systems take: 255 bytes on Linux (ext4, xfs,
// btrfs, tmpfs), 255 UTF-16 units on Windows (NTFS). A file system with a lower limit refuses the
// rename itself, and the run then ends and recovers like any refused rename.
constexpr std::size_t name_max = 255;

std::size_t name_units(std::string_view name) {
#ifdef _WIN32
  // UTF-16 units: a four-byte UTF-8 sequence is a surrogate pair, every other sequence one unit,
  // and a byte that does not decode stands for one unit of its own.
  std::size_t units = 0;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) ++units;  // lead byte or single byte
    if (c >= 0xF0) ++units;           // second unit of a pair
  }
  return units;
#else
  return name.size();
#endif
}

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

bool has_separator_or_nul(std::string_view name) {
  for (char c : name) {
    if (c == '/' || c == '\0') return true;
#ifdef _WIN32
    if (c == '\\') return true;
#endif
  }
  return false;
}

// An unexpected failure: ends the run, and recovery follows.
struct Stop {
  std::string text;
};

[[noreturn]] void stop(std::string text) {
  throw Stop{std::move(text)};
}

std::string position_text(std::size_t position) {
  return " (sıra " + std::to_string(position) + ")";
}

// One item with both keys read and its path split.
struct Item {
  const nlohmann::ordered_json* new_value = nullptr;
  std::string path;  // normalised
  std::string dir;
  std::string old_name;
};

// Reads `path` and `new` (both before anything else) and splits the path. Throws Stop for an item
// that is not an object, lacks a key or has a `path` that is not text.
Item read_item(const json& element, std::size_t position) {
  if (!element.is_object()) stop("Öğe bir nesne değil" + position_text(position) + ".");
  auto path_it = element.find("path");
  if (path_it == element.end()) stop("'path'");
  auto new_it = element.find("new");
  if (new_it == element.end()) stop("'new'");
  if (!path_it->is_string()) stop("'path' bir metin değil" + position_text(position) + ".");
  Item item;
  item.new_value = &*new_it;
  item.path = normalise(path_it->get_ref<const std::string&>());
  item.dir = parent(item.path);
  item.old_name = last_component(item.path);
  return item;
}

std::string temp_name_for(std::size_t position, std::string_view old_name) {
  std::string name;
  name.reserve(temp_prefix.size() + 20 + temp_infix.size() + old_name.size());
  name.append(temp_prefix).append(std::to_string(position)).append(temp_infix).append(old_name);
  return name;
}

// Why a file that exists and is to change cannot be parked and placed, or "" when it can. Checked
// before the file moves: a `new` with a separator would move the file into another directory, one
// with a NUL would be cut short by the system, and a name past the limit is refused by it. A
// temporary name past the limit is refused outright rather than shortened: a shortened temporary
// name would no longer say which old name it came from, and after a killed run that name is the
// only record there is.
std::string refusal(const Item& item, const std::string& new_name, std::size_t position) {
  if (has_separator_or_nul(new_name))
    return "Yeni ad kabul edilmedi: " + item.old_name +
           " için verilen ad klasör ayırıcısı ya da NUL karakteri içeriyor" +
           position_text(position) + ".";
  if (name_units(new_name) > name_max)
    return "Yeni ad kabul edilmedi: " + item.old_name + " için verilen ad çok uzun (" +
           std::to_string(name_units(new_name)) + ", en çok " + std::to_string(name_max) + ")" +
           position_text(position) + ".";
  std::size_t temp_units =
      temp_prefix.size() + digits(position) + temp_infix.size() + name_units(item.old_name);
  if (temp_units > name_max)
    return "Geçici ad çok uzun olurdu: " + item.old_name + " (" + std::to_string(temp_units) +
           ", en çok " + std::to_string(name_max) + "); bu dosyanın adı önce kısaltılmalı" +
           position_text(position) + ".";
  return {};
}

struct Parked {
  std::string temp_path;
  std::string final_path;
  std::string old_path;
  std::string temp_name;
};

class Run {
 public:
  Run(fs::FileSystem& fs, const Progress& progress) : fs_(fs), progress_(progress) {}

  json execute(const json& items) {
    if (items.is_null()) return finished();
    if (!items.is_array()) return failed("Öğeler bir liste olmalı.");
    try {
      vet(items);
      park_all(items);
      place_all();
    } catch (const Stop& s) {
      return recover_and_fail(s.text);
    } catch (const std::exception& e) {
      return recover_and_fail(e.what());
    }
    return finished();
  }

 private:
  // Looks, before anything moves, for a file that is to change and whose new or temporary name
  // would be refused, so that such a batch fails with every file where it was. Stops quietly at
  // the first malformed item: phase 1 reports that one in its turn. Only items with a refusal
  // cost an existence test here.
  void vet(const json& items) {
    for (std::size_t position = 0; position < items.size(); ++position) {
      const json& element = items[position];
      if (!element.is_object()) return;
      auto path_it = element.find("path");
      auto new_it = element.find("new");
      if (path_it == element.end() || new_it == element.end() || !path_it->is_string()) return;
      if (!new_it->is_string()) continue;
      const std::string& new_name = new_it->get_ref<const std::string&>();
      // The old name is never longer than the path it comes from, so most items are cleared
      // without splitting their path.
      const std::string& raw_path = path_it->get_ref<const std::string&>();
      if (!has_separator_or_nul(new_name) && name_units(new_name) <= name_max &&
          temp_prefix.size() + digits(position) + temp_infix.size() + name_units(raw_path) <=
              name_max)
        continue;
      Item item = read_item(element, position);
      if (item.old_name == new_name) continue;
      std::string why = refusal(item, new_name, position);
      if (!why.empty() && fs_.exists(item.path)) stop(std::move(why));
    }
  }

  void park_all(const json& items) {
    const std::size_t total = items.size();
    report("park", 0, total);
    for (std::size_t position = 0; position < total; ++position) {
      Item item = read_item(items[position], position);
      if (!fs_.exists(item.path)) {
        errors_.push_back("Bulunamadı: " + item.old_name);
      } else {
        if (!item.new_value->is_string())
          stop("'new' bir metin değil" + position_text(position) + ".");
        const std::string& new_name = item.new_value->get_ref<const std::string&>();
        if (item.old_name != new_name) park(item, new_name, position);
      }
      if ((position + 1) % progress_stride == 0) report("park", position + 1, total);
    }
    report("park", total, total);
  }

  void park(const Item& item, const std::string& new_name, std::size_t position) {
    std::string why = refusal(item, new_name, position);
    if (!why.empty()) stop(std::move(why));
    // The directory joined with an empty name: "dir/" ("" for "."), so that the three paths below
    // cost one join, not three. A name without separators appended to it is in normalised form,
    // except "", "." and "..", which must come out as the directory itself or its parent.
    const std::string in_dir = join(item.dir, "");
    Parked p;
    p.temp_name = temp_name_for(position, item.old_name);
    p.temp_path = in_dir + p.temp_name;
    p.final_path = in_dir + new_name;
    if (new_name.empty() || new_name == "." || new_name == "..")
      p.final_path = normalise(p.final_path);
    p.old_path = in_dir + item.old_name;
    // Written down before the move, so that a file once parked is always known to recovery.
    parked_.push_back(std::move(p));
    try {
      fs_.rename_no_replace(item.path, parked_.back().temp_path);
    } catch (...) {
      parked_.pop_back();
      throw;
    }
  }

  void place_all() {
    const std::size_t total = parked_.size();
    report("place", 0, total);
    while (next_ < total) {
      const Parked& p = parked_[next_];
      // next_ moves on right after each move, so that recovery never touches a finished entry.
      if (fs_.exists(p.final_path)) {
        fs_.rename_no_replace(p.temp_path, p.old_path);
        ++next_;
        errors_.push_back("Çakışma: " + last_component(p.final_path));
      } else {
        fs_.rename_no_replace(p.temp_path, p.final_path);
        ++next_;
        ++renamed_;
      }
      if (next_ % progress_stride == 0) report("place", next_, total);
    }
    report("place", total, total);
  }

  // Every parked file not yet placed or put back goes back under its old name; where that name is
  // held it stays under its temporary name and an error text says so.
  json recover_and_fail(const std::string& text) {
    for (std::size_t k = next_; k < parked_.size(); ++k) {
      const Parked& p = parked_[k];
      try {
        fs_.rename_no_replace(p.temp_path, p.old_path);
      } catch (const std::exception&) {
        errors_.push_back("Geçici adda kaldı: " + p.temp_name);
      }
    }
    parked_.clear();
    return failed(text);
  }

  json finished() const {
    std::string message = std::to_string(renamed_) + " dosya yeniden adlandırıldı.";
    if (!errors_.empty())
      message.append(" ").append(std::to_string(errors_.size())).append(" hata.");
    json result;
    result["success"] = errors_.empty();
    result["renamed"] = renamed_;
    result["errors"] = errors_;
    result["message"] = std::move(message);
    return result;
  }

  json failed(const std::string& text) const {
    json result;
    result["success"] = false;
    result["error"] = text;
    result["renamed"] = renamed_;
    result["errors"] = errors_;
    return result;
  }

  void report(std::string_view stage, std::size_t done, std::size_t total) const {
    if (progress_) progress_(stage, done, total);
  }

  // Progress goes out every this many files and at the start and end of each phase: often enough
  // for a bar, rare enough to cost nothing next to the renames.
  static constexpr std::size_t progress_stride = 256;

  fs::FileSystem& fs_;
  const Progress& progress_;
  std::size_t renamed_ = 0;
  std::vector<std::string> errors_;
  std::vector<Parked> parked_;
  std::size_t next_ = 0;  // the first entry of parked_ that phase 2 has not finished
};

}  // namespace

json apply_rename(const json& items, fs::FileSystem& fs, const Progress& progress) {
  try {
    return Run(fs, progress).execute(items);
  } catch (const std::exception& e) {
    // Only building the answer itself can get here (memory); nothing is parked by then.
    json result;
    result["success"] = false;
    result["error"] = e.what();
    result["renamed"] = 0;
    result["errors"] = json::array();
    return result;
  }
}

}  // namespace korvane::rename
