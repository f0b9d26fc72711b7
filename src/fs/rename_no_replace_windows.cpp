// The rename that never replaces, on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING
// refuses an existing new name by itself (ERROR_ALREADY_EXISTS), and without
// MOVEFILE_COPY_ALLOWED it never turns into a copy and a delete across volumes, which a kill in
// between could leave half done.
#ifdef _WIN32

#include <cerrno>
#include <string>

#include "fs/fs.hpp"
#include "fs/rename_no_replace.hpp"
#include "fs/windows_support.hpp"

namespace korvane::fs {

void rename_no_replace_native(const std::string& from, const std::string& to) {
  // Both paths in the same long-path form as every other call, so a rename deep in a tree works
  // wherever its listing did.
  const std::wstring wfrom = detail::system_path(from);
  const std::wstring wto = detail::system_path(to);
  if (wfrom.empty() || wto.empty())
    throw FsError(EINVAL, from,
                  "Yeniden adlandırılamadı (" + detail::text_of(ERROR_INVALID_NAME) +
                      "; yeni ad: " + to + ")");
  if (::MoveFileExW(wfrom.c_str(), wto.c_str(), 0)) return;
  const DWORD code = ::GetLastError();
  throw FsError(detail::errno_of(code), from,
                "Yeniden adlandırılamadı (" + detail::text_of(code) + "; yeni ad: " + to + ")");
}

}  // namespace korvane::fs

#endif  // _WIN32
