// apply_rename on real directories: each case sets up files (each file's content is its first
// name, so the content tells which file ends where), runs one batch and checks the answer, the
// renames asked of the file system in order, and every name left in the directory.
#include "rename/apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "apply_support.hpp"
#include "fs/deep_tree.hpp"
#include "path/join.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;
using Names = std::map<std::string, std::string>;

struct Case {
  std::string name;
  std::vector<std::string> files;  // created with their own name as content; "x/" makes a folder,
                                   // "x->y" a symbolic link x to y, "x=y" a file x holding y
  std::string items;               // JSON text, "$" standing for the directory
  bool success;
  int renamed;
  std::vector<std::string> errors;   // "%" stands for the directory's own name
  std::string message;               // finished runs; "" when the run stopped
  std::string error;                 // a part of `error` for a stopped run
  std::vector<std::string> renames;  // every rename asked for, as "from>to"
  Names final_names;                 // name -> content, the whole directory afterwards
  std::function<json(const std::string& dir)> build = nullptr;  // instead of `items`
};

std::string long_name(std::size_t bytes) {
  return std::string(bytes - 4, 'L') + ".txt";
}

// The temporary name of a long ASCII name: the prefix and as much of the name as fits in 255.
std::string cut(std::size_t position, const std::string& name) {
  const std::string prefix = ".__kv_" + std::to_string(position) + "__";
  return prefix + name.substr(0, 255 - prefix.size());
}

std::vector<Case> cases() {
  const std::string l246 = long_name(246), l247 = long_name(247), l250 = long_name(250);
  const std::string l255a = std::string(251, 'a') + ".txt", l255b = std::string(251, 'b') + ".txt";
  return {
      // The edge cases the rename is known by.
      {"swap",
       {"a.txt", "b.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/b.txt","new":"a.txt"}])",
       true,
       2,
       {},
       "2 dosya yeniden adlandırıldı.",
       "",
       {"a.txt>.__kv_0__a.txt", "b.txt>.__kv_1__b.txt", ".__kv_0__a.txt>b.txt",
        ".__kv_1__b.txt>a.txt"},
       {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}},
      {"rotation",
       {"a.txt", "b.txt", "c.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/b.txt","new":"c.txt"},
           {"path":"$/c.txt","new":"a.txt"}])",
       true,
       3,
       {},
       "3 dosya yeniden adlandırıldı.",
       "",
       {"a.txt>.__kv_0__a.txt", "b.txt>.__kv_1__b.txt", "c.txt>.__kv_2__c.txt",
        ".__kv_0__a.txt>b.txt", ".__kv_1__b.txt>c.txt", ".__kv_2__c.txt>a.txt"},
       {{"a.txt", "c.txt"}, {"b.txt", "a.txt"}, {"c.txt", "b.txt"}}},
      {"letter case alone",
       {"Photo.JPG"},
       R"([{"path":"$/Photo.JPG","new":"Photo.jpg"}])",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {"Photo.JPG>.__kv_0__Photo.JPG", ".__kv_0__Photo.JPG>Photo.jpg"},
       {{"Photo.jpg", "Photo.JPG"}}},
      {"target held outside the list",
       {"a.txt", "b.txt"},
       R"([{"path":"$/a.txt","new":"b.txt","conflict":true}])",
       false,
       0,
       {"Çakışma: b.txt"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
      {"missing file keeps its position",
       {"a.txt", "b.txt"},
       R"([{"path":"$/x.txt","new":"y.txt"},{"path":"$/a.txt","new":"a2.txt"},
           {"path":"$/b.txt","new":"b2.txt"}])",
       false,
       2,
       {"Bulunamadı: x.txt"},
       "2 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_1__a.txt", "b.txt>.__kv_2__b.txt", ".__kv_1__a.txt>a2.txt",
        ".__kv_2__b.txt>b2.txt"},
       {{"a2.txt", "a.txt"}, {"b2.txt", "b.txt"}}},
      {"two files, one new name",
       {"a.txt", "b.txt"},
       R"([{"path":"$/a.txt","new":"c.txt"},{"path":"$/b.txt","new":"c.txt"}])",
       false,
       1,
       {"Çakışma: c.txt"},
       "1 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", "b.txt>.__kv_1__b.txt", ".__kv_0__a.txt>c.txt",
        ".__kv_1__b.txt>b.txt"},
       {{"c.txt", "a.txt"}, {"b.txt", "b.txt"}}},
      {"a file that keeps its name holds it",
       {"a.txt", "b.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/b.txt","new":"b.txt"}])",
       false,
       0,
       {"Çakışma: b.txt"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
      {"the same path twice",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/a.txt","new":"c.txt"}])",
       false,
       1,
       {"Bulunamadı: a.txt"},
       "1 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>b.txt"},
       {{"b.txt", "a.txt"}}},
      {"missing before conflict in the errors",
       {"a.txt", "b.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/x.txt","new":"y.txt"}])",
       false,
       0,
       {"Bulunamadı: x.txt", "Çakışma: b.txt"},
       "0 dosya yeniden adlandırıldı. 2 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
      {"null list",
       {"a.txt"},
       "null",
       true,
       0,
       {},
       "0 dosya yeniden adlandırıldı.",
       "",
       {},
       {{"a.txt", "a.txt"}}},
      {"empty list",
       {"a.txt"},
       "[]",
       true,
       0,
       {},
       "0 dosya yeniden adlandırıldı.",
       "",
       {},
       {{"a.txt", "a.txt"}}},
      {"every name kept",
       {"a.txt", "B.txt"},
       R"([{"path":"$/a.txt","new":"a.txt"},{"path":"$/B.txt","new":"B.txt"}])",
       true,
       0,
       {},
       "0 dosya yeniden adlandırıldı.",
       "",
       {},
       {{"a.txt", "a.txt"}, {"B.txt", "B.txt"}}},
      {"empty new name meets the directory",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":""}])",
       false,
       0,
       {"Çakışma: %"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}}},
      {"new name . meets the directory",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":"."}])",
       false,
       0,
       {"Çakışma: %"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}}},
      {"new name .. meets the parent",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":".."}])",
       false,
       0,
       {"Çakışma: .."},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}}},
      {"first item without new, file present",
       {"a.txt"},
       R"([{"path":"$/a.txt"},{"path":"$/a.txt","new":"b.txt"}])",
       false,
       0,
       {},
       "",
       "'new'",
       {},
       {{"a.txt", "a.txt"}}},
      {"first item without new, file missing",
       {"a.txt"},
       R"([{"path":"$/x.txt"},{"path":"$/a.txt","new":"b.txt"}])",
       false,
       0,
       {},
       "",
       "'new'",
       {},
       {{"a.txt", "a.txt"}}},
      {"item without path",
       {"a.txt"},
       R"([{"new":"b.txt"}])",
       false,
       0,
       {},
       "",
       "'path'",
       {},
       {{"a.txt", "a.txt"}}},
      {"item without either key names path",
       {"a.txt"},
       R"([{"old":"a.txt"}])",
       false,
       0,
       {},
       "",
       "'path'",
       {},
       {{"a.txt", "a.txt"}}},
      {"path in loose form",
       {"a.txt"},
       R"([{"path":"$//./a.txt/","new":"b.txt"}])",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>b.txt"},
       {{"b.txt", "a.txt"}}},
      {"a directory is renamed like a file",
       {"d/"},
       R"([{"path":"$/d","new":"e"}])",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {"d>.__kv_0__d", ".__kv_0__d>e"},
       {{"e", "<dir>"}}},

      // A later item that is malformed stops the run; what was parked goes back.
      {"missing key after a parked file",
       {"a.txt", "b.txt"},
       R"([{"path":"$/x.txt","new":"y.txt"},{"path":"$/a.txt","new":"c.txt"},
           {"path":"$/b.txt"}])",
       false,
       0,
       {"Bulunamadı: x.txt"},
       "",
       "'new'",
       {"a.txt>.__kv_1__a.txt", ".__kv_1__a.txt>a.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
      {"element that is not an object",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},5])",
       false,
       0,
       {},
       "",
       "nesne değil",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}}},
      {"path that is not text",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":["$/a.txt"],"new":"c.txt"}])",
       false,
       0,
       {},
       "",
       "'path' bir metin değil",
       {"a.txt>.__kv_0__a.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}}},
      {"path null",
       {"a.txt"},
       R"([{"path":null,"new":"b.txt"}])",
       false,
       0,
       {},
       "",
       "'path' bir metin değil",
       {},
       {{"a.txt", "a.txt"}}},
      {"new not text for a present file",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":7}])",
       false,
       0,
       {},
       "",
       "'new' bir metin değil",
       {},
       {{"a.txt", "a.txt"}}},
      {"new not text for a missing file only reports it",
       {"a.txt"},
       R"([{"path":"$/x.txt","new":null}])",
       false,
       0,
       {"Bulunamadı: x.txt"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {},
       {{"a.txt", "a.txt"}}},
      {"items that are not a list",
       {"a.txt"},
       R"({"path":"$/a.txt","new":"b.txt"})",
       false,
       0,
       {},
       "",
       "liste",
       {},
       {{"a.txt", "a.txt"}}},

      // A new name must stay in the file's directory: refused before anything moves.
      {"new name with a separator",
       {"a.txt", "b.txt", "sub/"},
       R"([{"path":"$/b.txt","new":"c.txt"},{"path":"$/a.txt","new":"sub/a.txt"}])",
       false,
       0,
       {},
       "",
       "klasör ayırıcısı",
       {},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}, {"sub", "<dir>"}}},
      {"new name climbing out",
       {"a.txt"},
       R"([{"path":"$/a.txt","new":"../a.txt"}])",
       false,
       0,
       {},
       "",
       "klasör ayırıcısı",
       {},
       {{"a.txt", "a.txt"}}},
      {"new name with a NUL",
       {"a.txt", "b.txt"},
       R"([{"path":"$/b.txt","new":"c.txt"},{"path":"$/a.txt","new":"a\u0000.txt"}])",
       false,
       0,
       {},
       "",
       "NUL",
       {},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
#ifdef _WIN32
      {"new name naming a data stream",
       {"a.txt", "b.txt"},
       R"([{"path":"$/b.txt","new":"c.txt"},{"path":"$/a.txt","new":"b.txt:x"}])",
       false,
       0,
       {},
       "",
       "veri akışı",
       {},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
#endif
      {"bad new name of a missing file only reports it",
       {"a.txt"},
       R"([{"path":"$/x.txt","new":"sub/x.txt"},{"path":"$/a.txt","new":"b.txt"}])",
       false,
       1,
       {"Bulunamadı: x.txt"},
       "1 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_1__a.txt", ".__kv_1__a.txt>b.txt"},
       {{"b.txt", "a.txt"}}},
      {"path holding a NUL names no file",
       {"a.txt"},
       R"([{"path":"$/a.txt\u0000x","new":"b.txt"}])",
       false,
       0,
       {"Bulunamadı: a.txt" + std::string(1, '\0') + "x"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {},
       {{"a.txt", "a.txt"}}},

      // Names too long for the prefix are parked under as much of them as fits; the whole name is
      // kept in the run record, so nothing else is made on disk.
      {"name too long for a temporary name",
       {"b.txt", l250},
       "[{\"path\":\"$/b.txt\",\"new\":\"c.txt\"},{\"path\":\"$/" + l250 +
           "\",\"new\":\"short.txt\"}]",
       true,
       2,
       {},
       "2 dosya yeniden adlandırıldı.",
       "",
       {"b.txt>.__kv_0__b.txt", l250 + ">" + cut(1, l250), ".__kv_0__b.txt>c.txt",
        cut(1, l250) + ">short.txt"},
       {{"c.txt", "b.txt"}, {"short.txt", l250}}},
      {"temporary name of exactly 255 bytes",
       {l246},
       "[{\"path\":\"$/" + l246 + "\",\"new\":\"short.txt\"}]",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {l246 + ">.__kv_0__" + l246, ".__kv_0__" + l246 + ">short.txt"},
       {{"short.txt", l246}}},
      {"temporary name of 256 bytes",
       {l247},
       "[{\"path\":\"$/" + l247 + "\",\"new\":\"short.txt\"}]",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {l247 + ">" + cut(0, l247), cut(0, l247) + ">short.txt"},
       {{"short.txt", l247}}},
      {"swap of two names of 255 bytes",
       {l255a, l255b},
       "[{\"path\":\"$/" + l255a + "\",\"new\":\"" + l255b + "\"},{\"path\":\"$/" + l255b +
           "\",\"new\":\"" + l255a + "\"}]",
       true,
       2,
       {},
       "2 dosya yeniden adlandırıldı.",
       "",
       {l255a + ">" + cut(0, l255a), l255b + ">" + cut(1, l255b), cut(0, l255a) + ">" + l255b,
        cut(1, l255b) + ">" + l255a},
       {{l255a, l255b}, {l255b, l255a}}},
      {"rotation through a long name",
       {"a", l255a, "b"},
       "[{\"path\":\"$/a\",\"new\":\"" + l255a + "\"},{\"path\":\"$/" + l255a +
           "\",\"new\":\"b\"},{\"path\":\"$/b\",\"new\":\"a\"}]",
       true,
       3,
       {},
       "3 dosya yeniden adlandırıldı.",
       "",
       {"a>.__kv_0__a", l255a + ">" + cut(1, l255a), "b>.__kv_2__b", ".__kv_0__a>" + l255a,
        cut(1, l255a) + ">b", ".__kv_2__b>a"},
       {{l255a, "a"}, {"b", l255a}, {"a", "b"}}},
      {"long name put back when its new name is held",
       {l250, "held"},
       "[{\"path\":\"$/" + l250 + "\",\"new\":\"held\"}]",
       false,
       0,
       {"Çakışma: held"},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {l250 + ">" + cut(0, l250), cut(0, l250) + ">" + l250},
       {{l250, l250}, {"held", "held"}}},
      // What the page's recovery asked after a kill of an earlier version, which kept a long
      // name in a folder of that position: the shortened old name the temporary name shows. The
      // file gets the whole name the folder holds.
      {"recovery of a shortened temporary name",
       {cut(3, l250) + "=" + l250, ".__kv_3__/" + l250 + "/"},
       "[{\"path\":\"$/" + cut(3, l250) + "\",\"new\":\"" + l250.substr(0, 246) + "\"}]",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {cut(3, l250) + ">" + l250, "-.__kv_3__/" + l250, "-.__kv_3__"},
       {{l250, l250}}},
      {"recovery of a shortened temporary name whose whole name is held",
       {cut(3, l250) + "=" + l250, ".__kv_3__/" + l250 + "/", l250},
       "[{\"path\":\"$/" + cut(3, l250) + "\",\"new\":\"" + l250.substr(0, 246) + "\"}]",
       false,
       0,
       {"Çakışma: " + l250},
       "0 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {},
       {{cut(3, l250), l250}, {".__kv_3__", "<dir>"}, {l250, l250}}},
      // A folder of the user's under the name an earlier version kept long names in is left
      // alone.
      {"folder named like an old parking folder",
       {l250, ".__kv_0__/"},
       "[{\"path\":\"$/" + l250 + "\",\"new\":\"short\"}]",
       true,
       1,
       {},
       "1 dosya yeniden adlandırıldı.",
       "",
       {l250 + ">" + cut(0, l250), cut(0, l250) + ">short"},
       {{"short", l250}, {".__kv_0__", "<dir>"}}},
      {"long name that keeps its name needs no temporary name",
       {l250},
       "[{\"path\":\"$/" + l250 + "\",\"new\":\"" + l250 + "\"}]",
       true,
       0,
       {},
       "0 dosya yeniden adlandırıldı.",
       "",
       {},
       {{l250, l250}}},
      {"new name too long",
       {"a.txt"},
       "[{\"path\":\"$/a.txt\",\"new\":\"" + long_name(256) + "\"}]",
       false,
       0,
       {},
       "",
       "çok uzun",
       {},
       {{"a.txt", "a.txt"}}},
      {"temporary name already present",
       {"a.txt", "b.txt", ".__kv_1__b.txt"},
       R"([{"path":"$/a.txt","new":"a2.txt"},{"path":"$/b.txt","new":"b2.txt"}])",
       false,
       0,
       {},
       "",
       "Yeniden adlandırılamadı",
       {"a.txt>.__kv_0__a.txt", "b.txt>.__kv_1__b.txt", ".__kv_0__a.txt>a.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}, {".__kv_1__b.txt", ".__kv_1__b.txt"}}},
      // A put-back refused because an earlier placement took the old name: that placement goes
      // back too, along the chain, so that every file ends under its old or its new name.
      {"put-back refused by a file placed earlier",
       {"a.txt", "b.txt", "c.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/b.txt","new":"c.txt"}])",
       false,
       0,
       {"Çakışma: c.txt"},
       "",
       "eski adlarına geri alındı: a.txt.",
       {"a.txt>.__kv_0__a.txt", "b.txt>.__kv_1__b.txt", ".__kv_0__a.txt>b.txt",
        ".__kv_1__b.txt>b.txt", "b.txt>a.txt", ".__kv_1__b.txt>b.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}, {"c.txt", "c.txt"}}},
      {"chain into a held name moves every link back",
       {"002.txt", "003.txt", "004.txt", "005.txt", "x.txt"},
       R"([{"path":"$/002.txt","new":"003.txt"},{"path":"$/003.txt","new":"004.txt"},
           {"path":"$/004.txt","new":"005.txt"},{"path":"$/x.txt","new":"y.txt"}])",
       false,
       1,
       {"Çakışma: 005.txt"},
       "",
       "eski adlarına geri alındı: 002.txt, 003.txt.",
       {"002.txt>.__kv_0__002.txt", "003.txt>.__kv_1__003.txt", "004.txt>.__kv_2__004.txt",
        "x.txt>.__kv_3__x.txt", ".__kv_0__002.txt>003.txt", ".__kv_1__003.txt>004.txt",
        ".__kv_2__004.txt>004.txt", "003.txt>002.txt", "004.txt>003.txt",
        ".__kv_2__004.txt>004.txt", ".__kv_3__x.txt>y.txt"},
       {{"002.txt", "002.txt"},
        {"003.txt", "003.txt"},
        {"004.txt", "004.txt"},
        {"005.txt", "005.txt"},
        {"y.txt", "x.txt"}}},
      // A no-replace rename refused because the name is held (here by a dangling link, which the
      // existence test does not see) is a held name like any other: the run goes on.
      {"new name held by a dangling link",
       {"a.txt", "b.txt->nowhere", "c.txt"},
       R"([{"path":"$/a.txt","new":"b.txt"},{"path":"$/c.txt","new":"d.txt"}])",
       false,
       1,
       {"Çakışma: b.txt"},
       "1 dosya yeniden adlandırıldı. 1 hata.",
       "",
       {"a.txt>.__kv_0__a.txt", "c.txt>.__kv_1__c.txt", ".__kv_0__a.txt>b.txt",
        ".__kv_0__a.txt>a.txt", ".__kv_1__c.txt>d.txt"},
       {{"a.txt", "a.txt"}, {"b.txt", ""}, {"d.txt", "c.txt"}}},

      // Names are bytes: ones that are not UTF-8 go through unchanged.
      {"names that are not UTF-8",
       {"\xff\xfe.txt", "b.txt"},
       "",
       true,
       2,
       {},
       "2 dosya yeniden adlandırıldı.",
       "",
       {"\xff\xfe.txt>.__kv_0__\xff\xfe.txt", "b.txt>.__kv_1__b.txt", ".__kv_0__\xff\xfe.txt>b.txt",
        ".__kv_1__b.txt>\xc3(\xe9.txt"},
       {{"b.txt", "\xff\xfe.txt"}, {"\xc3(\xe9.txt", "b.txt"}},
       [](const std::string& dir) {
         return json::array({{{"path", dir + "/\xff\xfe.txt"}, {"new", "b.txt"}},
                             {{"path", dir + "/b.txt"}, {"new", "\xc3(\xe9.txt"}}});
       }},
  };
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ApplyCase : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    const Case& c = GetParam();
    for (const auto& f : c.files)
      if (f.find("->") != std::string::npos && !makes_symlinks())
        GTEST_SKIP() << "this system makes no symbolic links here (under Wine "
                        "CreateSymbolicLinkW makes none; Windows makes them in developer mode)";
    if (c.name == "names that are not UTF-8")
      GTEST_SKIP() << "Windows names are UTF-16: bytes that are not UTF-8 name no file there";
#endif
  }

  // The case's files in `dir`, and its batch for them.
  static json make(const TempDir& dir) {
    const Case& c = GetParam();
    for (const auto& f : c.files) {
      const auto arrow = f.find("->");
      const auto equals = f.find('=');
      if (arrow != std::string::npos)
        std::filesystem::create_symlink(fs_path(f.substr(arrow + 2)),
                                        fs_path(dir / f.substr(0, arrow)));
      else if (equals != std::string::npos)
        dir.write(f.substr(0, equals), f.substr(equals + 1));
      else if (!f.empty() && f.back() == '/')
        std::filesystem::create_directories(fs_path(dir / f.substr(0, f.size() - 1)));
      else
        dir.write(f, f);
    }
    return c.build ? c.build(dir.path()) : with_dir(c.items, dir.path());
  }

  // The batch as items the program holds, viewing the JSON texts; nothing when an item is of
  // another form (not an object with a text `path` and a text `new`), which such items cannot be.
  static std::optional<std::vector<rename::RenameItem>> held(const json& items) {
    if (!items.is_array()) return std::nullopt;
    std::vector<rename::RenameItem> out;
    for (const json& e : items) {
      if (!e.is_object() || !e.contains("path") || !e["path"].is_string() || !e.contains("new") ||
          !e["new"].is_string())
        return std::nullopt;
      out.push_back(
          {e["path"].get_ref<const std::string&>(), e["new"].get_ref<const std::string&>()});
    }
    return out;
  }
};

TEST_P(ApplyCase, AnswerRenamesAndFinalNames) {
  const Case& c = GetParam();
  TempDir dir;
  json items = make(dir);
  RecordingFs fs;
  fs.base = dir.path();
  // The renames asked for are those of the plain two-phase run; apply_one_step_test compares the
  // direct moves with it.
  json result = rename::apply_rename(items, fs, {}, rename::Moves::park_every_file);

  std::vector<std::string> expected_errors;
  for (const auto& e : c.errors) {
    std::string text;
    for (char ch : e) text += ch == '%' ? last_name(dir.path()) : std::string(1, ch);
    expected_errors.push_back(text);
  }
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(result["success"], c.success);
  EXPECT_EQ(result["renamed"], c.renamed);
  EXPECT_EQ(result["errors"], json(expected_errors));
  if (c.error.empty()) {
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "renamed", "errors", "message"}));
    EXPECT_EQ(result["message"], c.message);
  } else {
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "error", "renamed", "errors"}));
    if (c.error == "'path'" || c.error == "'new'")
      EXPECT_EQ(result["error"], c.error);
    else
      EXPECT_THAT(result["error"].get<std::string>(), HasSubstr(c.error));
  }
  EXPECT_EQ(fs.renames, c.renames);
  EXPECT_EQ(contents(dir.path()), c.final_names);
}

// The same batch as items the program holds (the rows of a kept preview), each way of moving, on a
// twin of the directory: the very answer, the same renames asked in the same order, the same
// names left.
TEST_P(ApplyCase, HeldItemsRunAsTheirJsonForm) {
  for (const auto moves :
       {rename::Moves::park_every_file, rename::Moves::direct_where_uncontested}) {
    SCOPED_TRACE(moves == rename::Moves::park_every_file ? "every file parked" : "direct moves");
    TempDir json_dir, held_dir;
    const json json_items = make(json_dir);
    const json held_json = make(held_dir);
    const std::optional<std::vector<rename::RenameItem>> items = held(held_json);
    if (!items) GTEST_SKIP() << "a batch with an item of another form has no held form";
    RecordingFs json_fs, held_fs;
    json_fs.base = json_dir.path();
    held_fs.base = held_dir.path();
    const json expected = rename::apply_rename(json_items, json_fs, {}, moves);
    const json answer = rename::apply_rename(*items, held_fs, {}, moves);
    // Texts that name the directory itself name each its own.
    const auto own = [](std::string text, const std::string& dir) {
      for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), "%");
      return text;
    };
    EXPECT_EQ(own(answer.dump(), last_name(held_dir.path())),
              own(expected.dump(), last_name(json_dir.path())));
    EXPECT_EQ(held_fs.renames, json_fs.renames);
    EXPECT_EQ(contents(held_dir.path()), contents(json_dir.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(Apply, ApplyCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (char ch : info.param.name)
                             n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// Phase 1 and phase 2 tell how far they have come, ending at their totals.
TEST(ApplyProgress, ReportsEachPhaseToItsTotal) {
  TempDir dir;
  json items = json::array();
  for (int i = 0; i < 600; ++i) {
    dir.write("f" + std::to_string(i), std::to_string(i));
    items.push_back({{"path", dir / ("f" + std::to_string(i))}, {"new", "g" + std::to_string(i)}});
  }
  items.push_back({{"path", dir / "missing"}, {"new", "x"}});
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> seen;
  json result = rename::apply_rename(
      items, fs::native(), [&](std::string_view stage, std::size_t done, std::size_t total) {
        seen.emplace_back(std::string(stage), done, total);
      });
  EXPECT_EQ(result["renamed"], 600);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_tuple(std::string("park"), 0u, 601u));
  EXPECT_EQ(seen.back(), std::make_tuple(std::string("place"), 600u, 600u));
  std::size_t parks = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    auto& [stage, done, total] = seen[i];
    EXPECT_LE(done, total);
    if (stage == "park") ++parks;
    if (i == 0) continue;
    const auto& [before_stage, before_done, before_total] = seen[i - 1];
    if (before_stage == stage) {
      EXPECT_GE(done, before_done);
    }
    if (before_stage == "place") {
      EXPECT_EQ(stage, "place");
    }
  }
  EXPECT_LT(seen.size(), 50u);  // a few reports, not one per file
  EXPECT_GT(parks, 2u);
}

// A long list of missing files, then one real rotation of many files.
TEST(ApplyLargeLists, ManyMissingAndManyRotated) {
  TempDir dir;
  json missing = json::array();
  for (int i = 0; i < 100000; ++i)
    missing.push_back({{"path", dir / ("m" + std::to_string(i))}, {"new", "n"}});
  json r = rename::apply_rename(missing, fs::native());
  EXPECT_EQ(r["success"], false);
  ASSERT_EQ(r["errors"].size(), 100000u);
  EXPECT_EQ(r["errors"][99999], "Bulunamadı: m99999");
  EXPECT_EQ(r["message"], "0 dosya yeniden adlandırıldı. 100000 hata.");

  const int n = 5000;
  json rotation = json::array();
  for (int i = 0; i < n; ++i) {
    dir.write("f" + std::to_string(i), std::to_string(i));
    rotation.push_back(
        {{"path", dir / ("f" + std::to_string(i))}, {"new", "f" + std::to_string((i + 1) % n)}});
  }
  r = rename::apply_rename(rotation, fs::native());
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["renamed"], n);
  auto names = contents(dir.path());
  ASSERT_EQ(names.size(), std::size_t(n));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(names["f" + std::to_string((i + 1) % n)], std::to_string(i));
}

// Folders deeper than the system's limit on the length of a path: listed and previewed by the
// other stages, and renamed in too, relative to the folder's handle.
TEST(ApplyLongPaths, FileDeeperThanThePathLimit) {
  TempDir dir;
  const std::string deep = make_deep_tree(dir.path(), deep_tree_depth, "abc", "leaf.txt");
  ASSERT_GT(deep.size(), path_limit);
  const auto in_deep = [&](const std::string& name) { return path::join_name(deep, name); };
  const json items = json::array({{{"path", in_deep("leaf.txt")}, {"new", "moved.txt"}},
                                  {{"path", in_deep("none.txt")}, {"new", "x.txt"}}});
  const json r = rename::apply_rename(items, fs::native());
  EXPECT_EQ(r["renamed"], 1) << r.dump();
  EXPECT_EQ(r["errors"], json({"Bulunamadı: none.txt"}));
  EXPECT_EQ(fs::native().status(in_deep("moved.txt")).kind, fs::Kind::regular);
  EXPECT_EQ(fs::native().status(in_deep("leaf.txt")).kind, fs::Kind::missing);
  remove_deep_tree(dir.path(), "abc");
}

#ifndef _WIN32
// A path that names a fifo, a socket or a device is refused before anything moves: the rename
// is for files and folders.
TEST(ApplyRefusals, NotAFileOrFolderBeforeAnythingMoves) {
  TempDir dir;
  dir.write("a.txt", "a");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const json items = {{{"path", dir / "a.txt"}, {"new", "b.txt"}},
                      {{"path", dir / "pipe"}, {"new", "x"}},
                      {{"path", "/dev/null"}, {"new", "null2"}}};
  const json result = rename::apply_rename(items, fs::native());
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["error"],
            "Dosya ya da klasör değil (aygıt, adlandırılmış boru ya da soket), hiçbir dosya "
            "taşınmadı: pipe (sıra 1).");
  EXPECT_EQ(result["renamed"], 0);
  EXPECT_EQ(contents(dir.path()), (Names{{"a.txt", "a"}, {"pipe", ""}}));
  EXPECT_TRUE(fs::native().exists("/dev/null"));
  EXPECT_THAT(records_left(), ::testing::IsEmpty());
}
#endif

// A new name Windows reads as a device, or one ending in a dot (which most programs would reach
// without it), is refused before anything moves, with its reason; elsewhere such names are
// ordinary. Each with another item before it, so that "before anything moves" is seen.
TEST(ApplyRefusals, DeviceNamesAndAFinalDot) {
  struct Case {
    std::string new_name;
    std::string reason;  // a part of the error on Windows
  };
  const std::vector<Case> cases = {
      {"CON", "aygıtın adı"},      {"CON ", "aygıtın adı"},       {"CONIN$", "aygıtın adı"},
      {"AUX", "aygıtın adı"},      {"nul", "aygıtın adı"},        {"COM1", "aygıtın adı"},
      {"PRN", "aygıtın adı"},      {"LPT1", "aygıtın adı"},       {"nul.txt", "aygıtın adı"},
      {"b.", "nokta ile bitiyor"}, {"b ..", "nokta ile bitiyor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_name);
    TempDir dir;
    dir.write("a.txt", "a");
    dir.write("z.txt", "z");
    const json items = {{{"path", dir / "z.txt"}, {"new", "y.txt"}},
                        {{"path", dir / "a.txt"}, {"new", c.new_name}}};
    const json result = rename::apply_rename(items, fs::native());
#ifdef _WIN32
    EXPECT_EQ(result["success"], false) << result.dump();
    EXPECT_EQ(result["renamed"], 0);
    EXPECT_THAT(result.value("error", ""), HasSubstr(c.reason));
    EXPECT_THAT(result.value("error", ""), HasSubstr("Yeni ad kabul edilmedi: a.txt"));
    EXPECT_EQ(contents(dir.path()), (Names{{"a.txt", "a"}, {"z.txt", "z"}}));
#else
    EXPECT_EQ(result["success"], true) << result.dump();
    EXPECT_EQ(contents(dir.path()), (Names{{c.new_name, "a"}, {"y.txt", "z"}}));
#endif
    EXPECT_THAT(records_left(), ::testing::IsEmpty());
  }
}

// Whether the file system of `dir` takes a name for another that differs from it in letter case
// alone (NTFS and exFAT do, Windows' calls do under Wine on any file system).
bool ignores_case(const TempDir& dir) {
  dir.write("CaseProbe", "");
  const bool folded = fs::native().exists(dir / "caseprobe");
  std::filesystem::remove(fs_path(dir / "CaseProbe"));
  return folded;
}

// A file that cannot take its new name goes back to its old one, and where an earlier placement
// of the run took that name the placement goes back first. Where the file system ignores letter
// case, that placement may be under a spelling that differs from the old name in case alone: it
// holds the name all the same, and is found as the file system finds it (before, the file was
// left under its temporary name).
TEST(ApplyChains, PutBackHolderThatDiffersInCaseAlone) {
  TempDir dir;
  const bool folded = ignores_case(dir);
  dir.write("a.txt", "a");
  dir.write("Photo.JPG", "photo");
  dir.write("held.txt", "held");
  const json items = {{{"path", dir / "a.txt"}, {"new", "photo.jpg"}},
                      {{"path", dir / "Photo.JPG"}, {"new", "held.txt"}}};
  const json result = rename::apply_rename(items, fs::native());
  EXPECT_EQ(result["success"], false) << result.dump();
  EXPECT_EQ(result["errors"], json({"Çakışma: held.txt"})) << result.dump();
  if (folded) {
    // photo.jpg held Photo.JPG's name: it went back to a.txt, and Photo.JPG came back.
    EXPECT_EQ(result["renamed"], 0) << result.dump();
    EXPECT_THAT(result.value("error", ""),
                HasSubstr("şu dosyalar da eski adlarına geri alındı: a.txt"));
    EXPECT_EQ(contents(dir.path()),
              (Names{{"Photo.JPG", "photo"}, {"a.txt", "a"}, {"held.txt", "held"}}));
  } else {
    EXPECT_EQ(result["renamed"], 1) << result.dump();
    EXPECT_EQ(contents(dir.path()),
              (Names{{"Photo.JPG", "photo"}, {"held.txt", "held"}, {"photo.jpg", "a"}}));
  }
  EXPECT_THAT(records_left(), ::testing::IsEmpty());
}

// A batch across more folders than a run keeps open at once: each folder is opened again when
// the run comes back to it in phase 2.
TEST(ApplyFolders, MoreFoldersThanKeptOpen) {
  TempDir dir;
  json items = json::array();
  Names want;
  for (int i = 0; i < 300; ++i) {
    const std::string d = "d" + std::to_string(i);
    dir.write(d + "/a", "a" + std::to_string(i));
    dir.write(d + "/b", "b" + std::to_string(i));
    items.push_back({{"path", dir / (d + "/a")}, {"new", "b"}});
    items.push_back({{"path", dir / (d + "/b")}, {"new", "a"}});
  }
  const json result = rename::apply_rename(items, fs::native());
  EXPECT_EQ(result["message"], "600 dosya yeniden adlandırıldı.") << result.dump().substr(0, 500);
  EXPECT_EQ(contents(dir / "d0"), (Names{{"a", "b0"}, {"b", "a0"}}));
  EXPECT_EQ(contents(dir / "d299"), (Names{{"a", "b299"}, {"b", "a299"}}));
}

}  // namespace
}  // namespace korvane::testing
