// The form in which a path of the program reaches the Windows system: absolute, prefixed "\\?\"
// (or "\\?\UNC\"), so that the system takes every name exactly as it is written. Without the
// prefix the system's own normalisation strips trailing dots and spaces from every component
// ("notes." becomes "notes", another file) and turns device names ("CON", "nul.txt") into the
// devices themselves. Text rules alone, compiled on every platform, so they are tested on Linux.
#pragma once

#include <string>
#include <string_view>

namespace korvane::path {

// What kind of path a text is, as Windows reads it.
enum class WindowsPathKind {
  verbatim,        // "\\?\..." or "\\.\...": handed over untouched
  unc,             // "\\server\share\..."
  drive_absolute,  // "C:\..."
  drive_relative,  // "C:..." (relative to that drive's own working folder)
  rooted,          // "\..." (the root of the working folder's drive or share)
  relative,        // anything else
};
WindowsPathKind windows_path_kind(std::string_view path);

// `path` made absolute against `cwd` (an absolute path, itself in any of the absolute forms,
// prefixed or not; for a drive-relative path, the working folder of that drive), with "/" made
// "\", empty and "." components dropped and ".." applied (never above the drive or the share),
// and nothing else changed: trailing dots and spaces, device names and letter case stay. The
// result carries the prefix. "" when no absolute form exists (a drive-relative or rooted path
// against a `cwd` that is not absolute, a UNC path without its share).
std::string windows_long_path(std::string_view path, std::string_view cwd);

// Whether Windows reads `name` as a device rather than a file, in a path handed over without the
// prefix: CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 (also with the superscript digits ¹ ² ³),
// CONIN$ and CONOUT$, in any letter case, alone or before an extension, with trailing spaces or
// dots ("nul.txt", "CON ", "com1.tar.gz"). Such a file can be made on NTFS only through the
// prefix, and then most programs cannot open it.
bool windows_device_name(std::string_view name);

}  // namespace korvane::path
