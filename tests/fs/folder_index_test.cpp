#include "fs/folder_index.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "path/join.hpp"
#include "support/fault_fs.hpp"
#include "support/temp_dir.hpp"
#include "text/name_fold.hpp"
#include "text/text.hpp"

namespace korvane::fs {
namespace {

using testing::FaultFs;
using testing::fs_path;
using testing::TempDir;
using Fold = std::function<std::string(std::string_view)>;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The foldings of the file systems the program meets, each as the one name it makes of a name.
std::string up_case_table(std::string_view s) {  // NTFS, exFAT: one upper-case letter per letter
  icu::UnicodeString out;
  for (const char32_t c : text::decode(s)) out.append(u_toupper(static_cast<UChar32>(c)));
  return utf8(out);
}
std::string case_folding_folder(std::string_view s) {  // ext4 +F: canonical form, case folded
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString u = icu::Normalizer2::getNFDInstance(err)->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))),
      err);
  return utf8(u.foldCase());
}
std::string win32_on_fat(std::string_view s) {  // trailing dots and spaces dropped, ASCII case
  std::size_t end = s.size();
  while (end > 0 && (s[end - 1] == '.' || s[end - 1] == ' ')) --end;
  return ascii_lower(s.substr(0, end));
}

// A file system that takes several spellings for one entry: a status of a name that no entry is
// spelled like answers for an entry whose name `fold` makes the same. Its folders are read for
// the existence test, and it keeps the path of every status it is asked.
class FoldingFs : public FaultFs {
 public:
  explicit FoldingFs(Fold fold) : fold_(std::move(fold)) {
    on_folder_lookup = [](const std::string&, std::size_t) { return FolderLookup::read; };
    on_status = [this](const std::string& p, Status* out) {
      asked.push_back(p);
      if (native().status(p).kind != Kind::missing) return false;
      const std::filesystem::path fp = fs_path(p);
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(fp.parent_path(), ec)) {
        const std::string entry = testing::utf8_of(e.path().filename());
        if (fold_(entry) == fold_(testing::utf8_of(fp.filename()))) {
          *out = native().status(testing::utf8_of(e.path()));
          return true;
        }
      }
      return false;
    };
  }
  std::vector<std::string> asked;

 private:
  Fold fold_;
};

bool same(const Status& a, const Status& b) {
  return a.kind == b.kind && a.device == b.device && a.file_number == b.file_number;
}

// On disk; each asked name is looked up in the folder.
const std::vector<std::string> kOnDisk = {
    "Photo.JPG",  "notes",        "Stra\u00dfe.txt",  "caf\u00e9.txt",
    "Kelvin.txt", "ISTANBUL.txt", "\u0131\u015f.txt", "long-name-here.txt"};
const std::vector<std::string> kAsked = {
    // spelled as on disk
    "Photo.JPG", "notes", "Stra\u00dfe.txt", "caf\u00e9.txt", "sub", "link", "dangling", "loop",
    "dirlink",
    // other spellings of names on disk
    "photo.jpg", "PHOTO.JPG", "notes.", "notes  ", "STRASSE.txt", "stra\u00dfe.TXT",
    "cafe\u0301.txt", "\u212Aelvin.txt", "\u0131stanbul.txt", "istanbul.txt", "I\u015e.TXT",
    "LONG-N~1.TXT",
    // nothing like any entry
    "absent.txt", "Photo2.JPG", std::string(300, 'x'),
    // no entry of a listing
    ".", ".."};

TEST(FolderIndex, AnswersAsAStatusUnderEveryFolding) {
  TempDir dir;
  for (const auto& n : kOnDisk) dir.write(n, n);
  std::filesystem::create_directory(fs_path(dir / "sub"));
#ifndef _WIN32
  std::filesystem::create_symlink("Photo.JPG", fs_path(dir / "link"));
  std::filesystem::create_symlink("gone", fs_path(dir / "dangling"));
  std::filesystem::create_symlink("loop", fs_path(dir / "loop"));
  std::filesystem::create_directory_symlink("sub", fs_path(dir / "dirlink"));
#endif
  struct Case {
    const char* what;
    Fold fold;
  };
  const std::vector<Case> cases = {
      {"every spelling its own entry", [](std::string_view s) { return std::string(s); }},
      {"ASCII letter case ignored (FAT)", ascii_lower},
      {"an up-case table (NTFS, exFAT)", up_case_table},
      {"canonical forms and case folded (ext4 case-folding folders)", case_folding_folder},
      {"trailing dots and spaces dropped (Win32)", win32_on_fat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FoldingFs fs(c.fold);
    FolderIndex index(fs);
    std::size_t id = 0;
    for (std::size_t i = 0; i < kAsked.size(); ++i) id = index.add(dir.path(), true);
    index.read();
    EXPECT_EQ(fs.list_calls, 1);
    EXPECT_TRUE(index.reachable(id));
    for (const auto& name : kAsked) {
      SCOPED_TRACE(name);
      const std::string p = path::join_name(dir.path(), name);
      const Status got = index.absent(id, name) ? Status{} : fs.status(p);
      EXPECT_TRUE(same(got, fs.status(p)));
    }
    // The names that nothing on disk folds alike were answered from the listing.
    for (const char* absent : {"absent.txt", "Photo2.JPG"})
      EXPECT_EQ(std::count(fs.asked.begin(), fs.asked.end(), dir / absent), 1) << absent;
  }
}

TEST(FolderIndex, AFolderThatCannotBeReadOrEnteredLeavesEveryNameToTheStatuses) {
  TempDir dir;
  dir.write("a.txt");
  struct Case {
    const char* what;
    bool listing_refused;
    bool lookup_refused;
  };
  for (const Case& c : {Case{"listing refused", true, false},
                        Case{"listed, but no lookup in it allowed", false, true}}) {
    SCOPED_TRACE(c.what);
    FaultFs fs;
    fs.on_folder_lookup = [](const std::string&, std::size_t) {
      return FileSystem::FolderLookup::read;
    };
    if (c.listing_refused)
      fs.on_list_directory = [](const std::string& p) -> bool {
        throw FsError(EACCES, p, "erişim reddedildi");
      };
    if (c.lookup_refused)
      fs.on_status = [](const std::string& p, Status*) -> bool {
        throw FsError(EACCES, p, "erişim reddedildi");
      };
    FolderIndex index(fs);
    const std::size_t id = index.add(dir.path(), true);
    index.add(dir.path(), true);
    index.read();
    EXPECT_FALSE(index.reachable(id));
    // Nothing is answered from the entries: every name is asked of the file system.
    EXPECT_FALSE(index.absent(id, "free.txt"));
    EXPECT_FALSE(index.unspelled(id, "free.txt"));
    if (c.listing_refused) {
      EXPECT_THROW(index.spelled(dir.path(), "a.txt"), FsError);
    }
  }
}

TEST(FolderIndex, SpellingsReadEachFolderOnceWhateverTheLookup) {
  TempDir dir;
  dir.write("Photo.JPG");
  for (const auto lookup : {FileSystem::FolderLookup::statuses, FileSystem::FolderLookup::probe,
                            FileSystem::FolderLookup::read}) {
    FaultFs fs;
    fs.on_folder_lookup = [&](const std::string&, std::size_t) { return lookup; };
    FolderIndex index(fs);
    const std::size_t id = index.add(dir.path(), true);
    index.add(dir.path(), true);
    index.read();
    // Known unspelled only where the folder was read.
    EXPECT_EQ(index.unspelled(id, "photo.jpg"), lookup == FileSystem::FolderLookup::read);
    EXPECT_FALSE(index.unspelled(id, "Photo.JPG"));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(index.spelled(dir.path(), "Photo.JPG"));
      EXPECT_FALSE(index.spelled(dir.path(), "photo.jpg"));
    }
    EXPECT_EQ(fs.list_calls, 1);
  }
}

TEST(FolderIndex, FoldKeyJoinsWhatAFileSystemMayJoin) {
  struct Pair {
    const char* what;
    std::string a, b;
    bool same_key;
  };
  const std::vector<Pair> pairs = {
      {"ASCII letter case", "Photo.JPG", "photo.jpg", true},
      {"dotless i upper-cases to I", "\u0131.txt", "I.txt", true},
      {"long s upper-cases to S", "\u017f.txt", "s.txt", true},
      {"Kelvin sign folds to k", "\u212A.txt", "k.txt", true},
      {"canonical forms", "caf\u00e9", "cafe\u0301", true},
      {"compatibility forms", "\ufb01le", "file", true},
      {"sharp s folds to ss", "Stra\u00dfe", "STRASSE", true},
      {"trailing dots and spaces", "notes. .", "notes", true},
      {"other letters", "f000001.txt", "g000001.txt", false},
      {"other digits", "photo1", "photo2", false},
      {"bytes that are not UTF-8", "\xff.txt", "\xfe.txt", false},
      {"bytes that are not UTF-8, ASCII case",
       "\xff"
       "A",
       "\xff"
       "a",
       true},
  };
  for (const auto& p : pairs)
    EXPECT_EQ(text::name_fold_key(p.a) == text::name_fold_key(p.b), p.same_key) << p.what;
}

}  // namespace
}  // namespace korvane::fs
