// A run cut short at every one of its renames (the process "dies" there: an exception that the run
// does not catch, so nothing after it runs and its record stays on disk, as after a kill), then
// recovered from its record both ways.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apply_support.hpp"
#include "rename/apply.hpp"
#include "rename/record.hpp"
#include "rename/recover.hpp"

namespace korvane {
namespace {

using json = nlohmann::ordered_json;
using testing::contents;
using testing::FaultFs;
using testing::records_left;
using testing::TempDir;

struct Killed {};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> batch;  // old -> new; content = old name
  std::vector<std::string> outside;                        // files not in the batch
};

const std::string l250 = std::string(246, 'l') + ".txt";
const std::string l246 = std::string(242, 'm') + ".txt";

const std::vector<Case> cases = {
    // Moved straight to their new names: a kill used to leave old and new names side by side
    // with nothing to tell them apart.
    {"one-move files", {{"f1.txt", "g1.txt"}, {"f2.txt", "g2.txt"}, {"f3.txt", "g3.txt"}}, {}},
    // Parked under short names: their whole names were kept in folders beside them, which the
    // recovery's own parking then needed.
    {"swap of a 250- and a 246-byte name", {{l250, l246}, {l246, l250}}, {}},
    // Killed with one file placed: the other's temporary name told only its old name, which the
    // first now holds; finishing gives it its new name.
    {"swap", {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}, {}},
    {"rotation through a long name, with a put-back",
     {{"a", l250}, {l250, "b"}, {"b", "a"}, {"h", "held"}},
     {"held"}},
    // Where letter case is ignored (Windows, exFAT) the placed file is found under its old
    // spelling too, with its own identity: put back, it kept the new spelling.
    {"case-only change with a swap", {{"Photo.JPG", "Photo.jpg"}, {"a", "b"}, {"b", "a"}}, {}},
};

class Recovery : public ::testing::TestWithParam<Case> {};

json items_of(const Case& c, const TempDir& dir) {
  json items = json::array();
  for (const auto& [old_name, new_name] : c.batch)
    items.push_back({{"path", dir / old_name}, {"new", new_name}});
  return items;
}

void make(const Case& c, const TempDir& dir) {
  for (const auto& [old_name, new_name] : c.batch) dir.write(old_name, old_name);
  for (const auto& name : c.outside) dir.write(name, "outside");
}

TEST_P(Recovery, EveryKillRecoveredBothWays) {
  const Case& c = GetParam();
  std::map<std::string, std::string> original, final;
  int renames = 0;
  {
    TempDir dir;
    make(c, dir);
    original = contents(dir.path());
    FaultFs fs;
    rename::apply_rename(items_of(c, dir), fs);
    renames = fs.rename_calls;
    final = contents(dir.path());
    EXPECT_THAT(records_left(), ::testing::IsEmpty());
  }
  ASSERT_GT(renames, 0);
  for (int n = 1; n <= renames; ++n) {
    for (const char* direction : {"back", "finish"}) {
      SCOPED_TRACE("killed at rename " + std::to_string(n) + ", " + direction);
      TempDir dir;
      make(c, dir);
      FaultFs fs;
      fs.on_rename = [&](const std::string&, const std::string&) {
        if (fs.rename_calls == n) throw Killed{};
        return false;
      };
      EXPECT_THROW(rename::apply_rename(items_of(c, dir), fs), Killed);
      const json found = rename::find_interrupted(json(dir.path()), fs::native());
      ASSERT_EQ(found["runs"].size(), n == 1 ? 0u : 1u) << found.dump();
      if (n > 1) {
        const json answer =
            rename::recover_rename(found["runs"][0]["id"], json(direction), fs::native());
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(contents(dir.path()), std::string(direction) == "back" ? original : final);
      } else {
        EXPECT_EQ(contents(dir.path()), original);  // killed at the first move: nothing moved
      }
      EXPECT_THAT(records_left(), ::testing::IsEmpty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Apply, Recovery, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// The same disk mounted again (after a reboot, or plugged in elsewhere) can show other device
// numbers, and on exFAT or FAT other file numbers too: the record written before is rewritten so,
// and the recovery still leaves no file under a temporary name and no file lost, and gives up
// nothing the record may still explain.
TEST(RecoveryAfterRemount, NumbersChangedByTheMount) {
  struct Change {
    const char* name;
    const char* line;  // the record lines whose numbers change: "folder" or "entry"
    bool device;       // the device number, else the file number
  };
  const Change changes[] = {
      {"device numbers", "", true},
      {"file numbers", "entry", false},
      {"the folder's own number", "folder", false},
      // A disk whose numbers last one mount (exFAT, FAT), on another mount: the numbers, all
      // shifted, would name other files; the record's note of the mount says not to trust them.
      {"another mount of a disk numbered per mount", "mount", false},
  };
  const Case& c = cases[3];  // a rotation through a long name, with a put-back
  std::map<std::string, std::string> final;
  {
    TempDir dir;
    make(c, dir);
    FaultFs fs;
    rename::apply_rename(items_of(c, dir), fs);
    final = contents(dir.path());
  }
  for (const Change& change : changes) {
    for (const char* direction : {"back", "finish"}) {
      SCOPED_TRACE(std::string(change.name) + ", " + direction);
      TempDir dir;
      make(c, dir);
      const auto original = contents(dir.path());
      FaultFs fs;
      // Killed with one file placed and the others parked.
      fs.on_rename = [&](const std::string&, const std::string&) {
        if (fs.rename_calls == 6) throw Killed{};
        return false;
      };
      EXPECT_THROW(rename::apply_rename(items_of(c, dir), fs), Killed);
      const auto killed = contents(dir.path());
      const std::vector<std::string> records = records_left();
      ASSERT_EQ(records.size(), 1u);
      const std::string record = testing::state_home() + "/korvane/" + records[0];
      {
        std::ifstream in(record, std::ios::binary);
        std::string text, line;
        while (std::getline(in, line)) {
          // "folder <device> <number> ..." and "entry <folder> <position> <device> <number> ..."
          std::vector<std::string> words;
          std::istringstream split(line);
          for (std::string w; split >> w && words.size() < 5;) words.push_back(w);
          const bool folder = words.size() >= 3 && words[0] == "folder";
          const bool entry = words.size() >= 5 && words[0] == "entry";
          const bool mount = std::string(change.line) == "mount";
          if (folder && mount) line += " :another-mount";
          if ((folder || entry) &&
              (std::string(change.line).empty() || words[0] == change.line || (mount && entry))) {
            const std::size_t at = (folder ? 1u : 3u) + (change.device ? 0u : 1u);
            std::size_t start = 0;
            for (std::size_t w = 0; w < at; ++w) start = line.find(' ', start) + 1;
            const std::size_t end = line.find(' ', start);
            line = line.substr(0, start) +
                   std::to_string(std::stoull(line.substr(start, end - start)) + 7777) +
                   line.substr(end);
          }
          text += line + "\n";
        }
        std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
      }
      const json found = rename::find_interrupted(json(dir.path()), fs::native());
      ASSERT_EQ(found["runs"].size(), 1u) << "the record was given up: " << found.dump();
      const json answer =
          rename::recover_rename(found["runs"][0]["id"], json(direction), fs::native());
      const auto after = contents(dir.path());
      if (std::string(change.line) == "folder") {
        // Not the folder the run worked in, as far as the recovery can tell: nothing is moved
        // and the record stays for the temporary names' own recovery.
        EXPECT_EQ(answer["success"], false);
        EXPECT_THAT(answer["errors"].dump(), ::testing::HasSubstr("Klasör yerinde değil"));
        EXPECT_EQ(after, killed);
        EXPECT_EQ(records_left().size(), 1u);
        std::filesystem::remove(record);
        continue;
      }
      EXPECT_EQ(answer["success"], true) << answer.dump();
      // With the file numbers kept, each file is told apart from the others as before.
      if (change.device) {
        EXPECT_EQ(after, std::string(direction) == "back" ? original : final);
      }
      std::multiset<std::string> had, has;
      for (const auto& [name, content] : original) had.insert(content);
      for (const auto& [name, content] : after) {
        has.insert(content);
        EXPECT_EQ(name.rfind(".__kv_", 0), std::string::npos) << "left under " << name;
      }
      EXPECT_EQ(has, had) << "every content exactly once";
      EXPECT_THAT(records_left(), ::testing::IsEmpty());
    }
  }
}

// How far the run got, in the page's words, and what the recovery answers.
TEST(RecoveryOffer, TellsHowFarTheRunGot) {
  TempDir dir;
  json items = json::array();
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "dosya_" + std::to_string(i) + ".txt";
    dir.write(name, name);
    items.push_back({{"path", dir / name}, {"new", std::to_string(100000 + i) + ".txt"}});
  }
  FaultFs fs;
  fs.on_rename = [&](const std::string&, const std::string&) {
    if (fs.rename_calls == 1201) throw Killed{};
    return false;
  };
  EXPECT_THROW(rename::apply_rename(items, fs), Killed);
  const json found = rename::find_interrupted(json(dir.path()), fs::native());
  ASSERT_EQ(found["runs"].size(), 1u);
  EXPECT_EQ(found["runs"][0]["message"],
            "Son işlem yarıda kaldı: 1.200 dosya yeni adında, 300 dosya eski adında");
  EXPECT_EQ(found["runs"][0]["files"], 1500);
  // Another folder's listing is not offered this run.
  TempDir other;
  EXPECT_EQ(rename::find_interrupted(json(other.path()), fs::native())["runs"].size(), 0u);
  const json answer = rename::recover_rename(found["runs"][0]["id"], "finish", fs::native());
  EXPECT_EQ(answer["message"],
            "Son işlem tamamlandı: 1.500 dosya yeni adında, 0 dosya eski adında.");
  EXPECT_THAT(records_left(), ::testing::IsEmpty());
}

// A record that a run (or a recovery) holds is never offered, and a recovery asks only for a
// record by its own name.
TEST(RecoveryOffer, RecordInUseOrElsewhereIsNotTouched) {
  TempDir dir;
  dir.write("a", "a");
  rename::Record record;
  record.folders.push_back({dir.path(), {}, {}});
  rename::RecordEntry e;
  e.old_name = "a";
  e.new_name = "b";
  e.temp_name = ".__kv_0__a";
  record.entries.push_back(e);
  record.ready = true;
  const auto held = rename::RecordFile::create(testing::state_home() + "/korvane", record);
  dir.write(".__kv_0__a", "parked");  // as if the live run had parked it
  EXPECT_EQ(rename::find_interrupted(json(nullptr), fs::native())["runs"].size(), 0u);
  EXPECT_EQ(rename::recover_rename(rename::record_id(held->path()), "back", fs::native())["error"],
            "Kayıt bulunamadı ya da şu anda kullanılıyor.");
  EXPECT_EQ(rename::recover_rename("../" + rename::record_id(held->path()), "back",
                                   fs::native())["error"],
            "Böyle bir kayıt yok.");
  held->remove();
}

// Asked to stop (the program got SIGTERM): while parking, the run puts back what it has parked;
// once placing, it finishes. Either way it leaves no record.
TEST(StopRequest, RollsBackWhileParkingAndFinishesWhilePlacing) {
  struct Stop {
    int at_rename;
    bool finished;
  };
  for (const Stop s : {Stop{1, false}, Stop{3, false}, Stop{4, true}, Stop{7, true}}) {
    SCOPED_TRACE("stop asked at rename " + std::to_string(s.at_rename));
    TempDir dir;
    json items = json::array();
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      dir.write(names[i], names[i]);
      items.push_back({{"path", dir / names[i]}, {"new", names[(i + 1) % names.size()]}});
    }
    FaultFs fs;
    fs.on_rename = [&](const std::string&, const std::string&) {
      if (fs.rename_calls == s.at_rename) rename::request_stop();
      return false;
    };
    const json answer = rename::apply_rename(items, fs);
    rename::request_stop(false);
    std::map<std::string, std::string> want;
    for (std::size_t i = 0; i < names.size(); ++i)
      want[s.finished ? names[(i + 1) % names.size()] : names[i]] = names[i];
    EXPECT_EQ(contents(dir.path()), want);
    if (s.finished) {
      EXPECT_EQ(answer["message"], "4 dosya yeniden adlandırıldı.") << answer.dump();
    } else {
      EXPECT_EQ(answer["error"],
                "Program kapatılırken işlem durduruldu; taşınan dosyalar eski adlarına geri "
                "alındı.")
          << answer.dump();
    }
    EXPECT_THAT(records_left(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace korvane
