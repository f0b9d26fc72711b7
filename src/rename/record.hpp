// The run record: what a rename run writes down before its first move, so that a run cut short
// (killed, a power cut) can be put back or finished by the files' identities. It lives in the
// user's state folder, never in the renamed folders, and goes when the run ends cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs.hpp"

namespace korvane::rename {

// A file's identity: device and file number (on Windows the volume serial and the file ID).
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t file_number = 0;
  bool operator==(const Identity&) const = default;
};

struct RecordFolder {
  std::string path;
  Identity identity;
  // fs::Directory::numbering() when the run began: empty where file numbers last.
  std::string numbering;
};

// One file of the batch. At every instant of the run (and of a recovery) it lies under one of
// its three names: `old_name`, `new_name` or `temp_name`, all in its folder.
struct RecordEntry {
  std::size_t folder = 0;    // index into Record::folders
  std::size_t position = 0;  // in the run's list of items
  Identity identity;
  bool direct = false;  // moved straight from its old name to its new one, never parked
  std::string old_name;
  std::string new_name;
  std::string temp_name;
};

struct Record {
  std::vector<RecordFolder> folders;
  std::vector<RecordEntry> entries;
  // The paths of names a rename claimed with a placeholder before moving over it (on a file
  // system with no rename that refuses an existing name): recovery removes those left behind.
  std::vector<std::string> placeholders;
  // False when the run was cut short before the record was complete: then nothing has moved.
  bool ready = false;
};

// The folder that holds run records: $XDG_STATE_HOME/korvane or ~/.local/state/korvane, on
// Windows %LOCALAPPDATA%\Korvane. Empty when none can be named (no home folder).
std::string record_folder();

// An open record file, locked for as long as the object lives, so that a running batch is never
// offered for recovery and two recoveries never work on one record.
class RecordFile {
 public:
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates a new record in `folder` (made if missing) and writes `record` (taken as ready),
  // waiting until it is on disk. Throws std::runtime_error with a Turkish text when it cannot.
  static std::unique_ptr<RecordFile> create(const std::string& folder, const Record& record);

  // Opens and reads the record at `path`; null when another run holds it, when it is gone or
  // cannot be read. A record cut off in the middle of a line keeps the lines before.
  static std::unique_ptr<RecordFile> open(const std::string& path, Record& record);

  // Adds one entry (and the folders of `record` not written yet), on disk before this returns:
  // for a file found to move only during the run.
  void append(const Record& record, const RecordEntry& entry);

  // Writes down a placeholder about to be made at `path`, on disk before this returns.
  void append_placeholder(const std::string& path);
  // Writes down that the placeholder at `path` written down last was not made after all (the
  // name was held): recovery leaves whatever lies there alone.
  void append_unclaimed(const std::string& path);

  // Removes the record: the run has left no file under a temporary name.
  void remove();

  const std::string& path() const { return path_; }

 private:
  RecordFile(int handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void append_line(std::string_view kind, const std::string& path);  // on disk when it returns
  int handle_;  // a descriptor (POSIX) or a C runtime handle (Windows)
  std::string path_;
  std::size_t folders_written_ = 0;
  std::size_t whole_size_ = 0;  // the end of its last whole line, where appending continues
  bool cut_pending_ = false;    // a line cut short by a kill follows it
  bool removed_ = false;
};

// While it lives, each placeholder a rename is about to make (fs.hpp) is first written down in
// the record `file` holds, when it holds one, so that a kill between claiming a name and moving
// over it leaves nothing the recovery cannot explain.
class PlaceholderNotes : public fs::PlaceholderObserver {
 public:
  explicit PlaceholderNotes(const std::unique_ptr<RecordFile>& file)
      : file_(file), before_(fs::observe_placeholders(this)) {}
  ~PlaceholderNotes() override { fs::observe_placeholders(before_); }
  PlaceholderNotes(const PlaceholderNotes&) = delete;
  PlaceholderNotes& operator=(const PlaceholderNotes&) = delete;

  void claiming(const std::string& path) override {
    if (file_) file_->append_placeholder(path);
  }
  void not_claimed(const std::string& path) override {
    if (file_) file_->append_unclaimed(path);
  }

 private:
  const std::unique_ptr<RecordFile>& file_;
  fs::PlaceholderObserver* before_;
};

// The paths of the records in `folder` (run-*.kvr), oldest first by name.
std::vector<std::string> list_records(const std::string& folder);

// The record's file name alone, which names it to the page.
std::string record_id(const std::string& path);

}  // namespace korvane::rename
