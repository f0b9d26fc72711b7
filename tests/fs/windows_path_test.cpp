// The form in which paths reach the Windows system, and the names it reads as devices: text
// rules, checked on every platform.
#include "path/windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::path {
namespace {

// Runs two text functions over tables of inputs: windows_long_path, which turns a path and a
// working folder into the prefixed form, and windows_device_name, which tells whether a name would
// be read as a device. No file is touched, so the same rows hold on every platform. Each failure
// prints the row's label or name and the loop goes on, so one bad row does not hide the rest.
struct LongCase {
  std::string what, path, cwd, out;
};

// An empty out means that no absolute form can be built, as for "D:a" against "Z:\w", where the
// folder current on D: is not known. Dot-dot is resolved in the text alone: "..\x" against
// "Z:\work\t" drops "t" and gives "\\?\Z:\work\x".
TEST(WindowsLongPath, EveryNameAsWritten) {
  const std::vector<LongCase> cases = {
      {"trailing dot kept", "C:\\d\\notes.", "C:\\", "\\\\?\\C:\\d\\notes."},
      {"trailing space kept", "C:\\d\\sp \\x y.z ", "C:\\", "\\\\?\\C:\\d\\sp \\x y.z "},
      {"only dots and spaces", "C:\\d\\. .\\...", "C:\\", "\\\\?\\C:\\d\\. .\\..."},
      {"device name kept as a file", "C:\\d\\CON", "C:\\", "\\\\?\\C:\\d\\CON"},
      {"device with extension", "C:\\d\\nul.txt", "C:\\", "\\\\?\\C:\\d\\nul.txt"},
      {"forward slashes", "C:/d//e/", "C:\\", "\\\\?\\C:\\d\\e"},
      {"dot and dot-dot", "C:\\d\\.\\e\\..\\f", "C:\\", "\\\\?\\C:\\d\\f"},
      {"dot-dot stops at the drive", "C:\\..\\..\\a", "C:\\", "\\\\?\\C:\\a"},
      {"drive root", "c:\\", "C:\\", "\\\\?\\C:\\"},
      {"relative", "a\\b.", "Z:\\work\\t", "\\\\?\\Z:\\work\\t\\a\\b."},
      {"relative dot-dot", "..\\x", "Z:\\work\\t", "\\\\?\\Z:\\work\\x"},
      {"empty is the working folder", "", "Z:\\work", "\\\\?\\Z:\\work"},
      {"working folder prefixed", "a", "\\\\?\\Z:\\w", "\\\\?\\Z:\\w\\a"},
      {"rooted", "\\a\\b", "Z:\\work\\t", "\\\\?\\Z:\\a\\b"},
      {"drive-relative on the working drive", "z:a", "Z:\\w", "\\\\?\\Z:\\w\\a"},
      {"drive-relative elsewhere needs that drive", "D:a", "Z:\\w", ""},
      {"UNC", "\\\\srv\\share\\d.\\f ", "C:\\", "\\\\?\\UNC\\srv\\share\\d.\\f "},
      {"UNC dot-dot stops at the share", "\\\\srv\\share\\..\\..\\x", "C:\\",
       "\\\\?\\UNC\\srv\\share\\x"},
      {"UNC without a share", "\\\\srv", "C:\\", ""},
      {"rooted against a UNC folder", "\\x", "\\\\srv\\s\\d", "\\\\?\\UNC\\srv\\s\\x"},
      {"relative against a prefixed UNC folder", "x", "\\\\?\\UNC\\srv\\s\\d",
       "\\\\?\\UNC\\srv\\s\\d\\x"},
      {"verbatim untouched", "\\\\?\\C:\\a\\.\\b.", "C:\\", "\\\\?\\C:\\a\\.\\b."},
      {"device path untouched", "\\\\.\\CON", "C:\\", "\\\\.\\CON"},
      {"relative against no absolute folder", "a", "w", ""},
      {"non-ASCII names", "C:\\Ç\\İ .", "C:\\", "\\\\?\\C:\\Ç\\İ ."},
  };
  for (const LongCase& c : cases)
    EXPECT_EQ(windows_long_path(c.path, c.cwd), c.out) << c.what << ": " << c.path;
}

TEST(WindowsDeviceName, WhatTheSystemReadsAsADevice) {
  // The bytes C2 B9 and C2 B3 are the UTF-8 forms of superscript one and three, which count as
  // port digits.
  const std::vector<std::string> devices = {
      "CON",  "con",  "CON ",    "CON.",   "nul.txt", "Aux.tar.gz",  "PRN",
      "COM1", "lpt9", "COM1 .x", "CONIN$", "conout$", "COM\xC2\xB9", "LPT\xC2\xB3.txt"};
  // Near misses: the digit 0, two digits, a leading space or a missing "$" each leave a plain file
  // name.
  const std::vector<std::string> files = {"CONSOLE", "xCON", "COM0",        "COM10",
                                          "LPT",     "NUL_", "con_txt",     " CON",
                                          "",        ".CON", "COM\xC2\xB4", "CONIN"};
  for (const std::string& n : devices) EXPECT_TRUE(windows_device_name(n)) << n;
  for (const std::string& n : files) EXPECT_FALSE(windows_device_name(n)) << n;
}

}  // namespace
}  // namespace korvane::path
