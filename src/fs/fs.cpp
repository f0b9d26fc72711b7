#include "fs/fs.hpp"

#include <atomic>

#include <cerrno>
#include <system_error>

#include "fs/native_fs.hpp"
#include "fs/rename_no_replace.hpp"
#include "path/join.hpp"
#include "text/text.hpp"

namespace korvane::fs {
namespace {

std::string compose(const std::string& path, const std::string& message) {
  if (path.empty()) return message;
  return message + ": " + path;
}

}  // namespace

FsError::FsError(int code, std::string path, const std::string& message)
    : std::runtime_error(compose(path, message)), code_(code), path_(std::move(path)) {}

std::unique_ptr<Directory> FileSystem::open_directory(const std::string& path) {
  return std::make_unique<detail::PathDirectory>(*this, path);
}

std::unique_ptr<Directory> FileSystem::open_to_rename(const std::string& path) {
  return open_directory(path);
}

namespace {
std::atomic<PlaceholderObserver*> observer_now{nullptr};
}  // namespace

PlaceholderObserver* observe_placeholders(PlaceholderObserver* observer) {
  return observer_now.exchange(observer);
}

PlaceholderObserver* placeholder_observer() {
  return observer_now.load();
}

std::string error_text(int code) {
  if (const char* usual = detail::usual_error_text(code)) return usual;
  // The codes are errno values on every system: on Windows the system's own category would read
  // them as Win32 error numbers (EIO, 5, as "access denied").
  return std::generic_category().message(code);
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
    case EMFILE:
    case ENFILE:
      return "aynı anda açık tutulabilecek dosya sayısının sınırına ulaşıldı";
    default:
      return nullptr;
  }
}

void NativeFs::rename_no_replace(const std::string& from, const std::string& to) {
  rename_no_replace_native(from, to);
}

}  // namespace detail
}  // namespace korvane::fs
