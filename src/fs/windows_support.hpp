// What every Win32 call of the file system shares: names turned into UTF-16 by the one conversion
// of text/names.hpp, the one long-path form of a path, and the one mapping of Windows errors to
// the program's codes and words. Used by windows_fs.cpp, rename_no_replace_windows.cpp and the
// details' readers (details.cpp) alone.
#pragma once
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::fs::detail {

// A name or path in the program's form (WTF-8) as the system's UTF-16; nullopt when the text can
// name no file (bytes that do not decode, a NUL): such a path is never reported as existing.
std::optional<std::wstring> to_wide(std::string_view wtf8);
// The system's UTF-16 in the program's form; every sequence of units has exactly one.
std::string from_wide(const wchar_t* w, std::size_t n);

// The absolute form with the prefix "\\?\" ("\\?\UNC\"), built by path::windows_long_path ("."
// and ".." applied, "/" made "\", nothing else): every name reaches the system exactly as
// written, and no length limit applies. Every call that takes a path takes this form. Empty when
// the text cannot be made a path at all.
std::wstring system_path(const std::string& path);
// A system path as the program writes it, without the long-path prefix.
std::string plain_path(std::wstring w);

// The outcomes under which a path cannot name an existing entry.
bool means_missing(DWORD e);
// The program's code (errno values, as on POSIX) for a Windows error, and its words for it.
int errno_of(DWORD e);
std::string text_of(DWORD e);

}  // namespace korvane::fs::detail

#endif  // _WIN32
