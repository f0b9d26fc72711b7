// The normalised path form, its parent, last component and join, in both styles.
#include "listing/path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::listing {
namespace {

// Checks the text rules for paths in the POSIX and Windows styles; the style is an argument, so
// both run on any platform. normalise gives the form the others build on: join normalises its
// folder before adding a name, and parent and last_component take such a path apart again. The
// last test ties the four together by joining, splitting and comparing with the normalised folder.
constexpr PathStyle P = PathStyle::posix;
constexpr PathStyle W = PathStyle::windows;

struct NormCase {
  PathStyle style;
  std::string in, out;
};

TEST(PathForm, Normalise) {
  // Empty and "." parts and trailing separators go, while dot-dot stays, as in "/home/u/../v". A
  // separator that belongs to the root is kept: "C:\" is the drive's top, whereas "C:" is the
  // drive's current folder, so neither may turn into the other. "C:." therefore becomes "C:".
  const std::vector<NormCase> cases = {
      {P, "", "."},
      {P, ".", "."},
      {P, "./", "."},
      {P, ".//./", "."},
      {P, "./a", "a"},
      {P, "/home/u//docs/./x/", "/home/u/docs/x"},
      {P, "/home/u/../v", "/home/u/../v"},
      {P, "..", ".."},
      {P, "../a/./..", "../a/.."},
      {P, "/", "/"},
      {P, "//", "/"},
      {P, "///a//b//", "/a/b"},
      {P, "a\\b", "a\\b"},  // a backslash is part of a POSIX name
      {P, " a /b. ", " a /b. "},
      {P, "Ç/İ", "Ç/İ"},
      {P, std::string("a/\xff\xfe/b/"), std::string("a/\xff\xfe/b")},
      {P, std::string("a\0b", 3), std::string("a\0b", 3)},
      {W, "", "."},
      {W, ".", "."},
      {W, ".\\a", "a"},
      {W, "C:/Users//u/docs/", "C:\\Users\\u\\docs"},
      {W, "C:/Foto/", "C:\\Foto"},
      {W, "C:\\", "C:\\"},
      {W, "C:/", "C:\\"},
      {W, "C:\\\\", "C:\\"},
      {W, "C:", "C:"},
      {W, "c:", "c:"},
      {W, "C:.", "C:"},
      {W, "C:a/./b\\", "C:a\\b"},
      {W, "C:\\..\\x", "C:\\..\\x"},
      {W, "\\", "\\"},
      {W, "/", "\\"},
      {W, "\\a\\", "\\a"},
      {W, "\\\\server\\share\\", "\\\\server\\share\\"},
      {W, "//server/share/", "\\\\server\\share\\"},
      {W, "\\\\server\\share\\\\dir\\.\\f.txt\\", "\\\\server\\share\\dir\\f.txt"},
      {W, "\\\\server\\share", "\\\\server\\share"},
      {W, "\\\\server", "\\\\server"},
      {W, "a/b\\c", "a\\b\\c"},
      {W, "a. /b ", "a. \\b "},
      {W, "Çiçek\\İ", "Çiçek\\İ"},
      {W, "1:/x", "1:\\x"},  // only a letter makes a drive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise(c.in, c.style), c.out)
        << (c.style == P ? "posix " : "windows ") << '"' << c.in << '"';
  }
}

struct SplitCase {
  PathStyle style;
  std::string path, parent, last;
};

TEST(PathForm, ParentAndLastComponent) {
  // A root is its own parent and has an empty last component. A bare name has "." as its parent,
  // and for a file directly on a share the parent ends in a separator, "\\srv\share\".
  const std::vector<SplitCase> cases = {
      {P, "/a.txt", "/", "a.txt"},
      {P, "/home/u/a.txt", "/home/u", "a.txt"},
      {P, "a.txt", ".", "a.txt"},
      {P, "sub/a.txt", "sub", "a.txt"},
      {P, "../a", "..", "a"},
      {P, "/", "/", ""},
      {P, ".", ".", "."},
      {W, "C:\\a.txt", "C:\\", "a.txt"},
      {W, "C:\\Foto\\a.jpg", "C:\\Foto", "a.jpg"},
      {W, "C:\\", "C:\\", ""},
      {W, "C:a.txt", "C:", "a.txt"},
      {W, "\\a.txt", "\\", "a.txt"},
      {W, "\\\\srv\\share\\a.txt", "\\\\srv\\share\\", "a.txt"},
      {W, "\\\\srv\\share\\d\\a.txt", "\\\\srv\\share\\d", "a.txt"},
      {W, "\\\\srv\\share\\", "\\\\srv\\share\\", ""},
      {W, "a.txt", ".", "a.txt"},
      {W, "d\\a.txt", "d", "a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent(c.path, c.style), c.parent) << c.path;
    EXPECT_EQ(last_component(c.path, c.style), c.last) << c.path;
  }
}

struct JoinCase {
  PathStyle style;
  std::string dir, name, out;
};

TEST(PathForm, Join) {
  // "C:" takes the name with no separator, since "C:\a.jpg" would move it from the drive's current
  // folder to its top.
  const std::vector<JoinCase> cases = {
      {P, "/", "a.jpg", "/a.jpg"},
      {P, "/home/foto/./tatil/", "a.jpg", "/home/foto/tatil/a.jpg"},
      {P, "/home/foto", "a.jpg", "/home/foto/a.jpg"},
      {P, ".", "a.jpg", "a.jpg"},
      {P, "", "a.jpg", "a.jpg"},
      {P, "./sub//", "a.jpg", "sub/a.jpg"},
      {P, "..", "a.jpg", "../a.jpg"},
      {W, "C:/Foto/", "a.jpg", "C:\\Foto\\a.jpg"},
      {W, "C:\\", "a.jpg", "C:\\a.jpg"},
      {W, "C:", "a.jpg", "C:a.jpg"},
      {W, "\\\\srv\\share\\", "a.jpg", "\\\\srv\\share\\a.jpg"},
      {W, "\\\\srv\\share", "a.jpg", "\\\\srv\\share\\a.jpg"},
      {W, ".", "a.jpg", "a.jpg"},
      {W, "d/e", "a.jpg", "d\\e\\a.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.dir, c.name, c.style), c.out) << c.dir;
}

// The parent of a joined path is the normalised folder, and its last component the name.
TEST(PathForm, JoinThenSplitRoundTrips) {
  for (PathStyle s : {P, W}) {
    // Each text runs in both styles: as POSIX, "\\srv\share\q" is a single name. A share without
    // its final separator would not come back the same, because parent returns it with one.
    for (std::string dir : {"/", "/x/y/", ".", "a/b", "C:/", "\\\\srv\\share\\q"}) {
      const std::string joined = join(dir, "n.txt", s);
      EXPECT_EQ(parent(joined, s), normalise(dir, s)) << dir;
      EXPECT_EQ(last_component(joined, s), "n.txt") << dir;
      // A joined path is already in normalised form, so normalising it again changes nothing.
      EXPECT_EQ(normalise(joined, s), joined) << dir;
    }
  }
}

}  // namespace
}  // namespace korvane::listing
