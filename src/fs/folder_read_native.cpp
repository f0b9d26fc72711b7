// How the platform's file system tells the existence of many names of one folder
// (fs/folder_index.hpp), as measured by bench/existence.cpp.
#include "fs/native_fs.hpp"

#ifndef _WIN32
#include <sys/vfs.h>
#endif

namespace korvane::fs::detail {

#ifdef _WIN32
// Under Wine a status of an absent name scans the whole folder (the Linux folder beneath tells
// letter case apart, Windows names do not), so statuses grow with the square of the folder; one
// read of it answers them all.
FileSystem::FolderLookup NativeFs::folder_lookup(const std::string& folder, std::size_t asked) {
  (void)folder;
  return asked >= 2 ? FolderLookup::read : FolderLookup::statuses;
}
#else
namespace {

// File systems whose lookup of a name is a hashed or tree search in the kernel: a status costs a
// microsecond or two and runs on several threads at once, where reading a folder of 100,000
// entries (ext4's hashed order) costs as much as 150,000 statuses on one thread. Elsewhere (FUSE,
// where exFAT looks a name up by scanning the folder; FAT; network file systems, a round trip
// each) one read of the folder is the quicker by far, and it is never slower than linear.
bool quick_lookups(const std::string& folder) {
  struct statfs st;
  if (::statfs(folder.c_str(), &st) != 0) return false;
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs (over one of these, as in containers)
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
      return true;
    default:
      return false;
  }
}

}  // namespace

FileSystem::FolderLookup NativeFs::folder_lookup(const std::string& folder, std::size_t asked) {
  if (asked < 2) return FolderLookup::statuses;
  return quick_lookups(folder) ? FolderLookup::probe : FolderLookup::read;
}
#endif

}  // namespace korvane::fs::detail
