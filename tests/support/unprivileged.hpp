// Root may read everything, so a test that needs a real refusal of access gives up root for the
// scope of this object (as user nobody) and takes it back at the end. On POSIX only; under Wine
// see host_chmod below.
#pragma once

#ifdef _WIN32
#include <string>
#include <utility>

#include "support/temp_dir.hpp"  // and windows.h

namespace korvane::testing {

// Under Wine a file is a file of the Linux host, and Wine refuses what the host's permission bits
// refuse (to any user but root). This sets those bits, as chmod does on the host: the one system
// call made straight to the host's kernel, on the host's name of the file (which Wine tells).
// False when not under Wine. Windows itself would take an access list (icacls), which these tests
// do not make.
inline bool host_chmod(const std::string& path, unsigned mode) {
#if defined(__x86_64__) && defined(__GNUC__)
  using unix_name_fn = char*(CDECL*)(const WCHAR*);
  const auto unix_name = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return false;
  char* host = unix_name(fs_path(path).wstring().c_str());
  if (!host) return false;
  long ret = 0;
  long number = 90;  // chmod on x86-64 Linux
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(number), "D"(host), "S"(static_cast<long>(mode))
               : "rcx", "r11", "memory");
  ::HeapFree(::GetProcessHeap(), 0, host);
  return ret == 0;
#else
  (void)path;
  (void)mode;
  return false;
#endif
}

// A file or folder closed with host_chmod for the scope of this object, opened again (0700) at
// its end, before the temporary folder that holds it is removed.
class HostClosed {
 public:
  HostClosed(std::string path, unsigned mode)
      : path_(std::move(path)), ok_(host_chmod(path_, mode)) {}
  ~HostClosed() {
    if (ok_) host_chmod(path_, 0700);
  }
  HostClosed(const HostClosed&) = delete;
  HostClosed& operator=(const HostClosed&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_;
};

// Whether this run can show a refusal of access: a folder closed with host_chmod refuses its
// listing. Not under Wine, or as root (who passes every permission check), it cannot; the text
// says why, for the skip.
inline bool refusals_shown(std::string& why) {
  const TempDir probe;
  const std::string closed = probe.write("closed/x");
  (void)closed;
  if (!host_chmod(probe / "closed", 0)) {
    why = "no refusal of access can be made here (an access list would be needed: icacls)";
    return false;
  }
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW((fs_path(probe / "closed").wstring() + L"\\*").c_str(), &d);
  const bool refused = h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED;
  if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
  host_chmod(probe / "closed", 0700);
  if (!refused)
    why =
        "Wine run as root refuses no access (scripts/test-windows runs this case again as "
        "an unprivileged user)";
  return refused;
}

}  // namespace korvane::testing
#else
#include <unistd.h>

namespace korvane::testing {

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() == 0) active_ = ::seteuid(65534) == 0;
  }
  ~Unprivileged() {
    if (active_) (void)::seteuid(0);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

  // Whether the refusal can be shown: privileges dropped, or never held.
  bool ok() const { return active_ || ::geteuid() != 0; }

 private:
  bool active_ = false;
};

}  // namespace korvane::testing
#endif  // _WIN32
