// The run record on disk.
//
// One text file per run, written whole before the first move and synced (the file and the folder
// that holds it), so that a kill or a power cut at any instant leaves either no move done or a
// record that names every file that may have moved:
//
//   korvane-run 1
//   folder <device> <file number> :<path> [:<numbering>]
//   entry <folder> <position> <device> <file number> <d|p> :<old> :<new> :<temporary> (or =)
//   ready
//   placeholder :<path>
//   unclaimed :<path>      (the placeholder just before was not made: the name was held)
//
// Names are bytes: each field starts with ':' (so an empty one is ":") and escapes '%', spaces,
// control bytes and DEL as %XX. Entries written after "ready" (a file found to move only during
// the run) and placeholders are each synced before their move; a line cut short by a kill names a
// file that has not moved, and reading stops there.
#include "rename/record.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <filesystem>

#include "text/names.hpp"
#else
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <iterator>

namespace korvane::rename {
namespace {

constexpr std::string_view header = "korvane-run 1\n";

void escape_into(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  out.push_back(':');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(std::string_view field, std::string& out) {
  if (field.empty() || field[0] != ':') return false;
  out.clear();
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '%') {
      out.push_back(field[i]);
      continue;
    }
    if (i + 2 >= field.size()) return false;
    const int hi = hex_value(field[i + 1]), lo = hex_value(field[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

void number_into(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

bool read_number(std::string_view field, std::uint64_t& n) {
  if (field.empty() || field.size() > 20) return false;
  n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string usual_temp_name(std::size_t position, std::string_view old_name) {
  std::string name = ".__kv_" + std::to_string(position) + "__";
  name.append(old_name);
  return name;
}

// Whether `temp` is usual_temp_name(position, old_name), told without building that name.
bool is_usual_temp_name(std::string_view temp, std::size_t position, std::string_view old_name) {
  constexpr std::string_view prefix = ".__kv_", infix = "__";
  char digits[24];
  const std::string_view number(
      digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, position).ptr -
                                       digits));
  if (temp.size() != prefix.size() + number.size() + infix.size() + old_name.size()) return false;
  if (temp.substr(0, prefix.size()) != prefix) return false;
  temp.remove_prefix(prefix.size());
  if (temp.substr(0, number.size()) != number) return false;
  temp.remove_prefix(number.size());
  if (temp.substr(0, infix.size()) != infix) return false;
  return temp.substr(infix.size()) == old_name;
}

void entry_line(std::string& out, const RecordEntry& e) {
  out.append("entry ");
  number_into(out, e.folder);
  out.push_back(' ');
  number_into(out, e.position);
  out.push_back(' ');
  number_into(out, e.identity.device);
  out.push_back(' ');
  number_into(out, e.identity.file_number);
  out.append(e.direct ? " d " : " p ");
  escape_into(out, e.old_name);
  out.push_back(' ');
  escape_into(out, e.new_name);
  out.push_back(' ');
  // The usual temporary name, told by the position and the old name, is written "=": the
  // record of a big batch is then a third smaller, and synced that much sooner.
  if (is_usual_temp_name(e.temp_name, e.position, e.old_name))
    out.push_back('=');
  else
    escape_into(out, e.temp_name);
  out.push_back('\n');
}

void folder_line(std::string& out, const RecordFolder& f) {
  out.append("folder ");
  number_into(out, f.identity.device);
  out.push_back(' ');
  number_into(out, f.identity.file_number);
  out.push_back(' ');
  escape_into(out, f.path);
  if (!f.numbering.empty()) {
    out.push_back(' ');
    escape_into(out, f.numbering);
  }
  out.push_back('\n');
}

std::string text_of(const Record& record) {
  std::string out(header);
  std::size_t size = 64 * record.folders.size();
  for (const RecordEntry& e : record.entries)
    size += 64 + e.old_name.size() + e.new_name.size() + e.temp_name.size();
  out.reserve(size);
  for (const RecordFolder& f : record.folders) folder_line(out, f);
  for (const RecordEntry& e : record.entries) entry_line(out, e);
  out.append("ready\n");
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i <= line.size()) {
    std::size_t j = line.find(' ', i);
    if (j == std::string_view::npos) j = line.size();
    fields.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return fields;
}

// Reads the text of a record; false when it is not one.
bool parse(std::string_view text, Record& record) {
  if (text.substr(0, header.size()) != header) return false;
  std::size_t at = header.size();
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // cut short by a kill: that file has not moved
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const auto f = fields_of(line);
    if (f[0] == "ready" && f.size() == 1) {
      record.ready = true;
    } else if (f[0] == "folder" && (f.size() == 4 || f.size() == 5)) {
      RecordFolder folder;
      if (!read_number(f[1], folder.identity.device) ||
          !read_number(f[2], folder.identity.file_number) || !unescape(f[3], folder.path) ||
          (f.size() == 5 && !unescape(f[4], folder.numbering)))
        return false;
      record.folders.push_back(std::move(folder));
    } else if (f[0] == "entry" && f.size() == 9) {
      RecordEntry e;
      std::uint64_t folder = 0, position = 0;
      if (!read_number(f[1], folder) || folder >= record.folders.size() ||
          !read_number(f[2], position) || !read_number(f[3], e.identity.device) ||
          !read_number(f[4], e.identity.file_number) || (f[5] != "d" && f[5] != "p") ||
          !unescape(f[6], e.old_name) || !unescape(f[7], e.new_name) ||
          (f[8] != "=" && !unescape(f[8], e.temp_name)))
        return false;
      e.folder = static_cast<std::size_t>(folder);
      e.position = static_cast<std::size_t>(position);
      if (f[8] == "=") e.temp_name = usual_temp_name(e.position, e.old_name);
      e.direct = f[5] == "d";
      record.entries.push_back(std::move(e));
    } else if (f[0] == "placeholder" && f.size() == 2) {
      std::string path;
      if (!unescape(f[1], path)) return false;
      record.placeholders.push_back(std::move(path));
    } else if (f[0] == "unclaimed" && f.size() == 2) {
      std::string path;
      if (!unescape(f[1], path)) return false;
      const auto it = std::find(record.placeholders.rbegin(), record.placeholders.rend(), path);
      if (it != record.placeholders.rend()) record.placeholders.erase(std::next(it).base());
    } else {
      return false;
    }
  }
  return true;
}

std::string unique_name() {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
#ifdef _WIN32
  const long pid = static_cast<long>(_getpid());
#else
  const long pid = static_cast<long>(::getpid());
#endif
  return "run-" + std::to_string(now) + "-" + std::to_string(pid) + "-" +
         std::to_string(counter++) + ".kvr";
}

[[noreturn]] void cannot_write(const std::string& path, int code) {
  throw std::runtime_error("Çalışma kaydı yazılamadı, hiçbir dosya taşınmadı (" +
                           std::string(std::strerror(code)) + "): " + path);
}

#ifdef _WIN32

std::wstring wide(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
}

bool make_folders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(wide(folder), ec);
  return std::filesystem::is_directory(wide(folder), ec);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
    const int n = _write(fd, text.data(), chunk);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sync(int fd) {
  return _commit(fd) == 0;
}

bool sync_folder(const std::string&) {
  return true;  // NTFS makes a created file's entry durable with its contents
}

// Opened without sharing: while one run holds it, no other can open it.
int open_exclusive(const std::string& path, bool create) {
  int fd = -1;
  const int flags = create ? (_O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY) : (_O_RDWR | _O_BINARY);
  if (_wsopen_s(&fd, wide(path).c_str(), flags, _SH_DENYRW, _S_IREAD | _S_IWRITE) != 0) return -1;
  return fd;
}

bool read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const int n = _read(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void close_handle(int fd) {
  _close(fd);
}

// Ends the file at `size` and writes on from there.
bool cut_to(int fd, std::size_t size) {
  return _chsize_s(fd, static_cast<__int64>(size)) == 0 &&
         _lseeki64(fd, static_cast<__int64>(size), SEEK_SET) >= 0;
}

void unlink_path(const std::string& path) {
  _wunlink(wide(path).c_str());
}

#else

bool make_folders(const std::string& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sync(int fd) {
  return ::fdatasync(fd) == 0;
}

// The new file's entry in its folder reaches the disk only with the folder itself.
bool sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

int open_exclusive(const std::string& path, bool create) {
  const int fd = ::open(path.c_str(), (create ? O_CREAT | O_EXCL : 0) | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Held by a live run (or a recovery): not ours to touch. The lock goes with the process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void close_handle(int fd) {
  ::close(fd);
}

// Ends the file at `size` and writes on from there.
bool cut_to(int fd, std::size_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
         ::lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0;
}

void unlink_path(const std::string& path) {
  ::unlink(path.c_str());
}

#endif

std::string join_path(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

}  // namespace

std::string record_folder() {
#ifdef _WIN32
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == 0) return {};
  const std::u8string u8 = (std::filesystem::path(local) / L"Korvane").u8string();
  return std::string(u8.begin(), u8.end());
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/korvane";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
      base = pw->pw_dir;
  }
  if (base.empty()) return {};
  return base + "/.local/state/korvane";
#endif
}

RecordFile::~RecordFile() {
  if (handle_ >= 0) close_handle(handle_);
}

std::unique_ptr<RecordFile> RecordFile::create(const std::string& folder, const Record& record) {
  if (folder.empty())
    throw std::runtime_error(
        "Çalışma kaydı yazılamadı, hiçbir dosya taşınmadı: kullanıcının durum klasörü "
        "bulunamadı.");
  if (!make_folders(folder)) cannot_write(folder, errno);
  std::string path;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    path = join_path(folder, unique_name());
    fd = open_exclusive(path, true);
    if (fd < 0 && (errno != EEXIST || attempt == 16)) cannot_write(path, errno);
  }
  std::unique_ptr<RecordFile> file(new RecordFile(fd, path));
  file->folders_written_ = record.folders.size();
  const std::string text = text_of(record);
  file->whole_size_ = text.size();
  if (!write_all(fd, text) || !sync(fd) || !sync_folder(folder)) {
    const int code = errno;
    file->remove();
    cannot_write(path, code);
  }
  return file;
}

std::unique_ptr<RecordFile> RecordFile::open(const std::string& path, Record& record) {
  const int fd = open_exclusive(path, false);
  if (fd < 0) return nullptr;
  std::unique_ptr<RecordFile> file(new RecordFile(fd, path));
  std::string text;
  record = Record{};
  if (!read_all(fd, text)) return nullptr;
  // Killed before its header was whole: nothing can have moved.
  if (text.size() < header.size() && header.substr(0, text.size()) == text) return file;
  if (!parse(text, record)) return nullptr;
  const std::size_t last = text.rfind('\n');
  file->whole_size_ = last == std::string::npos ? 0 : last + 1;
  file->cut_pending_ = file->whole_size_ != text.size();
  file->folders_written_ = record.folders.size();
  return file;
}

void RecordFile::append(const Record& record, const RecordEntry& entry) {
  std::string line;
  for (; folders_written_ < record.folders.size(); ++folders_written_)
    folder_line(line, record.folders[folders_written_]);
  entry_line(line, entry);
  if ((cut_pending_ && !cut_to(handle_, whole_size_)) || !write_all(handle_, line) ||
      !sync(handle_))
    cannot_write(path_, errno);
  cut_pending_ = false;
  whole_size_ += line.size();
}

void RecordFile::append_placeholder(const std::string& path) {
  append_line("placeholder ", path);
}

void RecordFile::append_unclaimed(const std::string& path) {
  append_line("unclaimed ", path);
}

void RecordFile::append_line(std::string_view kind, const std::string& path) {
  std::string line(kind);
  escape_into(line, path);
  line.push_back('\n');
  // A line a kill cut short goes first, so that the new one is read as a line of its own.
  if ((cut_pending_ && !cut_to(handle_, whole_size_)) || !write_all(handle_, line) ||
      !sync(handle_))
    cannot_write(path_, errno);
  cut_pending_ = false;
  whole_size_ += line.size();
}

void RecordFile::remove() {
  if (removed_) return;
#ifdef _WIN32
  // Windows removes no file that is open without shared deletion, as the record is, so it is let
  // go first: another copy of the program listing records in that instant may open it and keep
  // it, and then finds every file under its old or new name; the record goes with its recovery.
  if (handle_ >= 0) {
    close_handle(handle_);
    handle_ = -1;
  }
#endif
  // Elsewhere removed by name while still held, so that no other run can take it up in between.
  unlink_path(path_);
  removed_ = true;
}

std::vector<std::string> list_records(const std::string& folder) {
  std::vector<std::string> paths;
  if (folder.empty()) return paths;
  const auto wanted = [](const std::string& name) {
    return name.size() > 8 && name.compare(0, 4, "run-") == 0 &&
           name.compare(name.size() - 4, 4, ".kvr") == 0;
  };
#ifdef _WIN32
  std::error_code ec;
  for (std::filesystem::directory_iterator it(wide(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::u8string u8 = it->path().filename().u8string();
    std::string name(u8.begin(), u8.end());
    if (wanted(name)) paths.push_back(join_path(folder, name));
  }
#else
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return paths;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (wanted(name)) paths.push_back(join_path(folder, name));
  }
  ::closedir(dir);
#endif
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string record_id(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace korvane::rename
