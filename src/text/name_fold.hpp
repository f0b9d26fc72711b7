// A key for names that some file system may take for one entry.
#pragma once

#include <string>
#include <string_view>

namespace korvane::text {

// Two names that any file system the program meets takes for the same entry have the same key:
// letter case (simple upper-case mappings, as the up-case tables of NTFS and exFAT, and full case
// folding, as case-folding folders of ext4), canonical forms (folders that ignore the normal
// form), trailing dots and spaces (FAT and Win32 drop them). The key is coarser than any one file
// system: names with the same key may still be two entries, so an equal key only says that the
// file system must be asked. A name that is not well-formed UTF-8 keeps its bytes, ASCII letters
// lower-cased. The empty key is no key: a name of dots and spaces alone, or one whose key could
// not be made, must be asked of the file system whatever the other names.
std::string name_fold_key(std::string_view name);

}  // namespace korvane::text
