// apply_rename moving uncontested files straight to their new names, against the plain two-phase
// run: every case and every random batch is run both ways on twin folders, and the answers
// (`renamed`, `errors` in order, `message`, `error`) and the whole trees afterwards must be the
// same. The table also says which renames the direct run asks for, so that it is seen to move
// files in one step where it may and to park them where it must.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apply_support.hpp"
#include "rename/apply.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

namespace stdfs = std::filesystem;
using rename::Moves;

// Every entry below `dir`, by its path below it: a file's content, "<dir>", or "-> target" for a
// link (not followed).
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(fs_path(dir)); it != stdfs::end(it); ++it) {
    // '/' between the parts on every platform, as the cases write them.
    const std::string rel = utf8_of(stdfs::relative(it->path(), fs_path(dir)).generic_u8string());
    if (it->is_symlink()) {
      out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out[rel] = ss.str();
    }
  }
  return out;
}

// "x/" a folder, "x->y" a link x to y, "x=y" a file x holding y, "x" a file holding its name.
void make(const TempDir& dir, const std::vector<std::string>& files) {
  for (const auto& f : files) {
    const auto arrow = f.find("->");
    const auto equals = f.find('=');
    if (arrow != std::string::npos)
      stdfs::create_symlink(f.substr(arrow + 2), dir / f.substr(0, arrow));
    else if (equals != std::string::npos)
      dir.write(f.substr(0, equals), f.substr(equals + 1));
    else if (f.back() == '/')
      stdfs::create_directories(dir / f.substr(0, f.size() - 1));
    else
      dir.write(f, f);
  }
}

// The answer with the folder's path, and then its name, written as "$", so that twin folders
// compare.
std::string shown(const json& answer, const std::string& dir) {
  std::string text = answer.dump();
  for (const std::string& d : {dir, last_name(dir)})
    for (std::size_t at; (at = text.find(d)) != std::string::npos;) text.replace(at, d.size(), "$");
  return text;
}

struct Outcome {
  std::string answer;
  std::map<std::string, std::string> tree;
  std::vector<std::string> renames;
};

// One run on a fresh folder, through the recording double (which reaches folders by path), or
// through the platform's file system (which holds a handle of each folder).
Outcome run(const std::vector<std::string>& files, const std::string& items, Moves moves,
            bool native = false) {
  TempDir dir;
  make(dir, files);
  RecordingFs recording;
  recording.base = dir.path();
  fs::FileSystem& fs = native ? fs::native() : recording;
  const json answer = rename::apply_rename(with_dir(items, dir.path()), fs, {}, moves);
  return {shown(answer, dir.path()), tree(dir.path()), recording.renames};
}

struct Case {
  const char* name;
  std::vector<std::string> files;
  const char* items;                 // JSON, "$" standing for the folder
  std::vector<std::string> renames;  // asked for by the direct run, "from>to"
};

const std::string l250 = std::string(246, 'L') + ".txt";

const std::vector<Case> cases = {
    // Contested names: the two-phase way, move for move.
    {"swap",
     {"a", "b"},
     R"([{"path":"$/a","new":"b"},{"path":"$/b","new":"a"}])",
     {"a>.__kv_0__a", "b>.__kv_1__b", ".__kv_0__a>b", ".__kv_1__b>a"}},
    {"rotation",
     {"a", "b", "c"},
     R"([{"path":"$/a","new":"b"},{"path":"$/b","new":"c"},{"path":"$/c","new":"a"}])",
     {"a>.__kv_0__a", "b>.__kv_1__b", "c>.__kv_2__c", ".__kv_0__a>b", ".__kv_1__b>c",
      ".__kv_2__c>a"}},
    {"case only",
     {"Photo.JPG"},
     R"([{"path":"$/Photo.JPG","new":"Photo.jpg"}])",
     {"Photo.JPG>.__kv_0__Photo.JPG", ".__kv_0__Photo.JPG>Photo.jpg"}},
    {"a new name another item's old name in other letter case",
     {"a", "B"},
     R"([{"path":"$/a","new":"b"},{"path":"$/B","new":"c"}])",
     {"a>.__kv_0__a", "B>c", ".__kv_0__a>b"}},
    {"two items ask for one name",
     {"a", "b"},
     R"([{"path":"$/a","new":"c"},{"path":"$/b","new":"C"}])",
     {"a>.__kv_0__a", "b>.__kv_1__b", ".__kv_0__a>c", ".__kv_1__b>C"}},
    {"a target an item keeps",
     {"a", "b"},
     R"([{"path":"$/a","new":"b"},{"path":"$/b","new":"b"}])",
     {"a>.__kv_0__a", ".__kv_0__a>a"}},
    // Uncontested names: one move each, or parked when the move is refused.
    {"missing, then two free names",
     {"a", "b"},
     R"([{"path":"$/x","new":"y"},{"path":"$/a","new":"a2"},{"path":"$/b","new":"b2"}])",
     {"a>a2", "b>b2"}},
    {"held outside the batch, then missing (the order of errors)",
     {"a", "b"},
     R"([{"path":"$/a","new":"b"},{"path":"$/x","new":"y"}])",
     {"a>b", "a>.__kv_0__a", ".__kv_0__a>a"}},
    {"held by a dangling link",
     {"a", "b->nowhere"},
     R"([{"path":"$/a","new":"b"}])",
     {"a>b", "a>.__kv_0__a", ".__kv_0__a>b", ".__kv_0__a>a"}},
    {"the same path twice",
     {"a"},
     R"([{"path":"$/a","new":"b"},{"path":"$/a","new":"c"}])",
     {"a>b"}},
    {"a chain ending at a held name",
     {"a", "b", "c"},
     R"([{"path":"$/a","new":"b"},{"path":"$/b","new":"c"}])",
     {"a>.__kv_0__a", "b>c", "b>.__kv_1__b", ".__kv_0__a>b", ".__kv_1__b>b", "b>a",
      ".__kv_1__b>b"}},
    {"direct moves around a swap",
     {"a", "b", "c", "e"},
     R"([{"path":"$/c","new":"d"},{"path":"$/a","new":"b"},{"path":"$/b","new":"a"},
         {"path":"$/e","new":"f"}])",
     {"c>d", "a>.__kv_1__a", "b>.__kv_2__b", "e>f", ".__kv_1__a>b", ".__kv_2__b>a"}},
    {"a long old name (no marker folder)",
     {"LLLL"},
     R"([{"path":"$/LLLL","new":"x"}])",
     {"LLLL>x"}},
    // Names the two-phase way answers for.
    {"an empty new name", {"a"}, R"([{"path":"$/a","new":""}])", {"a>.__kv_0__a", ".__kv_0__a>a"}},
    {"the folder above", {"a"}, R"([{"path":"$/a","new":".."}])", {"a>.__kv_0__a", ".__kv_0__a>a"}},
    {"a name some systems refuse",
     {"a"},
     R"([{"path":"$/a","new":"a:b"}])",
     {"a>.__kv_0__a", ".__kv_0__a>a:b"}},
    {"an item under an earlier item's temporary name",
     {"x"},
     R"([{"path":"$/x","new":"y"},{"path":"$/.__kv_0__x","new":"w"}])",
     {"x>.__kv_0__x", ".__kv_0__x>.__kv_1__.__kv_0__x", ".__kv_0__x>y",
      ".__kv_1__.__kv_0__x>.__kv_0__x", ".__kv_0__x>x"}},
    // Folders.
    {"a folder renamed to the folder of a later item",
     {"d/", "d/f"},
     R"([{"path":"$/d","new":"e"},{"path":"$/e/f","new":"g"}])",
     {"d>.__kv_0__d", ".__kv_0__d>e"}},
    {"a file, then its folder (the double reaches folders by path)",
     {"d/", "d/f"},
     R"([{"path":"$/d/f","new":"g"},{"path":"$/d","new":"e"}])",
     {"d/f>d/.__kv_0__f", "d>.__kv_1__d", "d/.__kv_0__f>d/g", ".__kv_1__d>d", "d/.__kv_0__f>d/f"}},
    {"files in two folders",
     {"d/", "d/f", "a"},
     R"([{"path":"$/d/f","new":"g"},{"path":"$/a","new":"b"},{"path":"$/d/x","new":"y"}])",
     {"d/f>d/g", "a>b"}},
    {"one folder under two spellings (a link)",
     {"real/", "real/a", "link->real"},
     R"([{"path":"$/real/a","new":"b"},{"path":"$/link/b","new":"c"}])",
     {"real/a>real/.__kv_0__a", "real/.__kv_0__a>real/b"}},
    {"one folder under two spellings (..)",
     {"s/", "a"},
     R"([{"path":"$/a","new":"b"},{"path":"$/s/../b","new":"c"}])",
     {"a>.__kv_0__a", ".__kv_0__a>b"}},
    {"a folder reached through a link that dangles until a move",
     {"a/", "a/f", "link->b"},
     R"([{"path":"$/a","new":"b"},{"path":"$/link/f","new":"g"}])",
     {"a>.__kv_0__a", ".__kv_0__a>b"}},
    // Runs that stop: a file moved directly goes back like a parked one.
    {"a later item without new",
     {"a", "b"},
     R"([{"path":"$/a","new":"a2"},{"path":"$/b"}])",
     {"a>a2", "a2>a"}},
    // Every existence test is made before the first move, so the run stops before any: the
    // answer and the tree are those of a run that parked the first two files and put them back.
    {"a later present file whose new is not text",
     {"a", "b", "c"},
     R"([{"path":"$/a","new":"a2"},{"path":"$/c","new":"b"},{"path":"$/b","new":5}])",
     {}},
};

class OneStep : public ::testing::TestWithParam<Case> {};

TEST_P(OneStep, SameOutcomeAsTheTwoPhaseRun) {
  Case c = GetParam();
#ifdef _WIN32
  for (const auto& f : c.files)
    if (f.find("->") != std::string::npos && !makes_symlinks())
      GTEST_SKIP() << "this system makes no symbolic links here (under Wine CreateSymbolicLinkW "
                      "makes none; Windows makes them in developer mode)";
  // Windows refuses a new name holding ':' (a data stream's name) before anything moves.
  if (c.name == std::string("a name some systems refuse")) c.renames.clear();
  // Letter case is ignored: "C" is held by the "c" just placed, so b goes back.
  if (c.name == std::string("two items ask for one name")) c.renames.back() = ".__kv_1__b>b";
#endif
  // "LLLL" stands for a name too long to take the temporary prefix whole.
  auto long_names = [](std::string text) {
    const std::size_t at = text.find("LLLL");
    return at == std::string::npos ? text : text.replace(at, 4, l250);
  };
  const std::string items = long_names(c.items);
  for (auto& f : c.files) f = long_names(f);
  for (auto& r : c.renames) r = long_names(r);
  const Outcome plain = run(c.files, items, Moves::park_every_file);
  const Outcome direct = run(c.files, items, Moves::direct_where_uncontested);
  EXPECT_EQ(direct.answer, plain.answer);
  EXPECT_EQ(direct.tree, plain.tree);
  EXPECT_EQ(direct.renames, c.renames);
}

INSTANTIATE_TEST_SUITE_P(Apply, OneStep, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Random batches over a small pool of names in two folders, so that swaps, rotations, chains,
// held targets, missing files, kept names, repeated targets and case-only changes all come up.
TEST(OneStepRandom, SameOutcomeAsTheTwoPhaseRun) {
  // Each run both ways, through the double and through the platform's file system.
  const std::vector<std::string> pool = {"a", "b", "c", "d", "A", "B", "x.txt", "X.TXT"};
  const std::vector<std::string> folders = {"", "sub/"};
  int direct_runs = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    std::vector<std::string> files = {"sub/"};
    for (const auto& folder : folders)
      for (const auto& n : pool)
        if (rng() % 3 != 0) files.push_back(folder + n);
    json items = json::array();
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) {
      if (rng() % 12 == 0) {  // the folder itself, renamed with the files in it
        items.push_back({{"path", "$/sub"}, {"new", rng() % 2 ? "sub2" : pick(pool)}});
        continue;
      }
      const std::string folder = pick(folders);
      const std::string old_name = pick(pool);
      std::string new_name;
      switch (rng() % 5) {
        case 0:
          new_name = "n" + std::to_string(rng() % 4);
          break;  // fresh, maybe repeated
        case 1:
          new_name = old_name;
          break;  // kept
        case 2:   // case only
          new_name = old_name;
          for (char& ch : new_name)
            ch = static_cast<char>(std::isupper(ch) ? std::tolower(ch) : std::toupper(ch));
          break;
        default:
          new_name = pick(pool);
          break;  // swaps, rotations, chains, held names
      }
      items.push_back({{"path", "$/" + folder + old_name}, {"new", new_name}});
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + items.dump());
    const Outcome plain = run(files, items.dump(), Moves::park_every_file);
    const Outcome direct = run(files, items.dump(), Moves::direct_where_uncontested);
    ASSERT_EQ(direct.answer, plain.answer);
    ASSERT_EQ(direct.tree, plain.tree);
    if (direct.renames.size() < plain.renames.size()) ++direct_runs;
    const Outcome native_plain = run(files, items.dump(), Moves::park_every_file, true);
    const Outcome native_direct = run(files, items.dump(), Moves::direct_where_uncontested, true);
    ASSERT_EQ(native_direct.answer, native_plain.answer);
    ASSERT_EQ(native_direct.tree, native_plain.tree);
  }
  // The comparison means something only if many batches did take the short way.
  EXPECT_GT(direct_runs, 100);
}

// Two items in a folder that an earlier item has moved away: both missing, in either mode (the
// second once met a folder remembered as missing without its handle).
TEST(OneStepFolders, ItemsOfAFolderMovedAwayAreMissing) {
  for (Moves moves : {Moves::park_every_file, Moves::direct_where_uncontested}) {
    const Outcome o = run({"sub/", "sub/a", "sub/c"},
                          R"([{"path":"$/sub","new":"sub2"},{"path":"$/sub/a","new":"b"},
                              {"path":"$/sub/c","new":"d"}])",
                          moves, true);
    EXPECT_EQ(o.answer,
              R"({"success":false,"renamed":1,"errors":["Bulunamadı: a","Bulunamadı: c"],)"
              R"("message":"1 dosya yeniden adlandırıldı. 2 hata."})");
    EXPECT_EQ(o.tree, (std::map<std::string, std::string>{
                          {"sub2", "<dir>"}, {"sub2/a", "sub/a"}, {"sub2/c", "sub/c"}}));
  }
}

// A refused rename at every step of a batch with direct moves, and again at every step after it:
// no file is lost or replaced, each is under its old, its new or its temporary name, a temporary
// name is left only where the answer says so, and `renamed` counts the files under new names.
TEST(OneStepFaults, RefusedRenameAtEveryStep) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"p", "p2"}, {"a", "b"}, {"b", "a"}, {"q", "q2"}, {"h", "held"}, {"m", "m2"}, {"r", "r2"}};
  for (int n = 1; n <= 16; ++n) {
    for (bool and_after : {false, true}) {
      SCOPED_TRACE("refused from rename " + std::to_string(n) + (and_after ? " on" : ""));
      TempDir dir;
      json items = json::array();
      std::map<std::string, std::pair<std::string, std::size_t>> moves;
      for (const auto& [from, to] : rows) {
        if (from != "m") {
          dir.write(from, from);
          moves[from] = {to, items.size()};
        }
        items.push_back({{"path", dir / from}, {"new", to}});
      }
      dir.write("held", "held");
      const auto before = snapshot(dir.path());
      FaultFs fs;
      fs.on_rename = [&](const std::string& from, const std::string&) {
        if (fs.rename_calls == n || (and_after && fs.rename_calls > n))
          throw fs::FsError(EIO, from, "Yeniden adlandırılamadı (G/Ç)");
        return false;
      };
      const json r = rename::apply_rename(items, fs);
      const auto after = snapshot(dir.path());
      std::multiset<unsigned long long> in_before, in_after;
      for (const auto& [name, e] : before) in_before.insert(e.inode);
      for (const auto& [name, e] : after) in_after.insert(e.inode);
      EXPECT_EQ(in_after, in_before) << r.dump();
      std::set<std::string> reported, left;
      for (const auto& e : r["errors"]) {
        const std::string text = e.get<std::string>();
        if (text.rfind("Geçici adda kaldı: ", 0) == 0) reported.insert(text.substr(21));
      }
      int placed = 0;
      for (const auto& [name, e] : after) {
        if (name == e.content) continue;
        const auto it = moves.find(e.content);
        ASSERT_NE(it, moves.end()) << name << " holds " << e.content;
        if (name == it->second.first) {
          ++placed;
        } else {
          ASSERT_EQ(name, ".__kv_" + std::to_string(it->second.second) + "__" + e.content);
          left.insert(name);
          if (!and_after) {
            EXPECT_FALSE(after.count(e.content)) << name << " left though its old name is free";
          }
        }
      }
      EXPECT_EQ(left, reported) << r.dump();
      EXPECT_EQ(r["renamed"], placed) << r.dump();
      EXPECT_EQ(after.at("held").content, "held");
    }
  }
}

}  // namespace
}  // namespace korvane::testing
