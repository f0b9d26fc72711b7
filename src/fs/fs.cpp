#include "fs/fs.hpp"

#include <cerrno>
#include <system_error>

#include "fs/native_fs.hpp"
#include "fs/rename_no_replace.hpp"
#include "text/text.hpp"

namespace korvane::fs {
namespace {

std::string compose(const std::string& path, const std::string& message) {
  if (path.empty()) return message;
  return message + ": " + path;
}

// A Directory built on the path-based calls of a FileSystem, for file systems (test doubles
// above all) that do not open directories themselves.
class PathDirectory final : public Directory {
 public:
  PathDirectory(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  void entries(const std::function<void(const DirEntry&)>& each) override {
    fs_.list_directory(path_, each);
  }
  Status status(const std::string& name) override {
    return fs_.status(detail::child_path(path_, name));
  }
  bool is_link(const std::string& name) override {
    return detail::is_link_path(detail::child_path(path_, name));
  }
  std::unique_ptr<Directory> open(const std::string& name) override {
    return std::make_unique<PathDirectory>(fs_, detail::child_path(path_, name));
  }
  const std::string& path() const override { return path_; }
  void rename_no_replace(const std::string& from, Directory& to_dir,
                         const std::string& to) override {
    fs_.rename_no_replace(detail::child_path(path_, from), detail::child_path(to_dir.path(), to));
  }
  void make_directory(const std::string& name) override {
    fs_.create_directory(detail::child_path(path_, name));
  }
  void remove_directory(const std::string& name) override {
    fs_.remove_directory(detail::child_path(path_, name));
  }

 private:
  FileSystem& fs_;
  std::string path_;
};

}  // namespace

FsError::FsError(int code, std::string path, const std::string& message)
    : std::runtime_error(compose(path, message)), code_(code), path_(std::move(path)) {}

std::unique_ptr<Directory> FileSystem::open_directory(const std::string& path) {
  return std::make_unique<PathDirectory>(*this, path);
}

std::unique_ptr<Directory> FileSystem::open_to_rename(const std::string& path) {
  return open_directory(path);
}

std::string error_text(int code) {
  if (const char* usual = detail::usual_error_text(code)) return usual;
  return std::system_category().message(code);
}

bool same_file(FileSystem& fs, const std::string& a, const std::string& b) {
  const std::string ca = fs.canonical(a);
  const std::string cb = fs.canonical(b);
#ifdef _WIN32
  return ca == cb || text::lower_key(ca) == text::lower_key(cb);
#else
  if (ca == cb) return true;
  // A file system that ignores letter case may be mounted here: two forms that differ only in
  // case are one file when they lead to the same device and file number.
  if (ca.size() > 0 && text::lower_key(ca) == text::lower_key(cb)) {
    const Status sa = fs.status(ca);
    if (sa.kind == Kind::missing) return false;
    const Status sb = fs.status(cb);
    return sb.kind != Kind::missing && sa.device == sb.device && sa.file_number == sb.file_number;
  }
  return false;
#endif
}

FileSystem& native() {
  static detail::NativeFs fs;
  return fs;
}

namespace detail {

const char* usual_error_text(int code) {
  switch (code) {
    case EEXIST:
      return "bu ad zaten kullanılıyor";
    case ENOTEMPTY:
      return "klasör boş değil";
    case ENOENT:
      return "dosya ya da klasör bulunamadı";
    case EACCES:
      return "erişim reddedildi";
    case EPERM:
      return "bu işleme izin verilmiyor";
    case EROFS:
      return "dosya sistemi salt okunur";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "diskte yer kalmadı";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return "dosya ya da klasör başka bir program tarafından kullanılıyor";
    case ENAMETOOLONG:
      return "ad çok uzun";
    case EXDEV:
      return "başka bir sürücüye taşınamaz";
    case EINVAL:
      return "ad ya da işlem geçersiz";
    default:
      return nullptr;
  }
}

std::string child_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  const bool bare_drive = separator == '\\' && dir.size() == 2 && dir[1] == ':';  // "C:" + "a"
  if (out.back() != '/' && out.back() != separator && !bare_drive) out += separator;
  out += name;
  return out;
}

void NativeFs::rename_no_replace(const std::string& from, const std::string& to) {
  rename_no_replace_native(from, to);
}

}  // namespace detail
}  // namespace korvane::fs
