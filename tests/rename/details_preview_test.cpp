// The preview with rules that read what files hold: details read from the files or brought by the
// records, numbering that restarts in each folder and follows the order given, and the row's note.
// Rules without those keys answer as they always have, whatever the records carry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/fs.hpp"
#include "listing/listing.hpp"
#include "rename/preview.hpp"
#include "support/temp_dir.hpp"
#ifdef KORVANE_DETAILS_MEDIA
#include "details/details.hpp"
#include "support/media.hpp"
#endif

namespace korvane::rename {
namespace {

using korvane::testing::TempDir;

// Joins with a bare "/", so a folder given with a trailing slash keeps it in "dir" and gets a
// doubled one in "path"; the numbering test uses this to spell one folder two ways.
json record(const std::string& dir, const std::string& name) {
  return json{{"path", dir + "/" + name}, {"name", name}, {"dir", dir}};
}

std::vector<std::string> new_names(const json& answer) {
  std::vector<std::string> out;
  for (const json& row : answer["results"]) out.push_back(row["new"].get<std::string>());
  return out;
}

// A row without a note yields an empty string, so the list stays aligned with the rows and can be
// compared by position.
std::vector<std::string> notes(const json& answer) {
  std::vector<std::string> out;
  for (const json& row : answer["results"]) out.push_back(row.value("note", ""));
  return out;
}

// The second list differs from the first only in its "details", so an equal answer proves that the
// records' details are ignored while the rules do not ask for them.
TEST(DetailsPreview, WithoutTheNewKeysTheAnswerIsAsEver) {
  TempDir dir;
  dir.write("a.txt", "x");
  dir.write("b.txt", "x");
  json plain = json::array({record(dir.path(), "a.txt"), record(dir.path(), "b.txt")});
  json carrying = plain;
  for (json& r : carrying)
    r["details"] = json{{"taken", "2026-07-14T10:20:30"}, {"note", "Fotoğraf bilgileri okunamadı"}};
  // The text "null" parses to a JSON null, which covers a preview with no rules at all.
  for (const char* rules : {R"({"mode": "template", "template": "{tarih}_{num}"})",
                            R"({"numbering": true, "case": "upper"})", "null"}) {
    const json r = json::parse(rules);
    const json expected = preview_rename(plain, r, fs::native());
    EXPECT_EQ(preview_rename(carrying, r, fs::native()), expected) << rules;
    // The six keys are path, old, new, changed, conflict and target; a note slipping in would make
    // seven.
    for (const json& row : expected["results"]) EXPECT_EQ(row.size(), 6u) << rules;
  }
  // Without "details" in the rules, {tarih} is left in the name as plain text, while {num} still
  // counts 001, 002.
  EXPECT_EQ(new_names(preview_rename(
                plain, json::parse(R"({"mode": "template", "template": "{tarih}_{num}"})"),
                fs::native())),
            (std::vector<std::string>{"{tarih}_001.txt", "{tarih}_002.txt"}));
}

TEST(DetailsPreview, RecordsBringTheirDetails) {
  TempDir dir;
  dir.write("a.jpg", "not a photo");
  json files = json::array({record(dir.path(), "a.jpg"), record(dir.path(), "b.jpg")});
  // The file's content is no image, yet the expected note names only the missing field and no
  // failed read: the details in the record are taken as they are.
  files[0]["details"] = json{{"camera", "Kayıt"}};
  files[1]["details"] = json{{"taken", "2024-05-06T07:08:09"}};
  const json answer = preview_rename(
      files, json::parse(R"({"mode": "template", "details": true, "template": "{kamera}{çekim}"})"),
      fs::native());
  // A failed answer carries no "results", so the test must stop here before the helpers walk them.
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  // b.jpg is not on disk: what the record brings is all there is, and nothing is read.
  EXPECT_EQ(new_names(answer), (std::vector<std::string>{"Kayıt.jpg", "2024-05-06.jpg"}));
  // Each record lacks the field the other one has: the missing placeholder becomes empty in the
  // name and is listed in the note. A date without a format gives the day alone, dropping
  // 07:08:09.
  EXPECT_EQ(notes(answer), (std::vector<std::string>{"Dosyada bilgisi yok: {çekim}",
                                                     "Dosyada bilgisi yok: {kamera}"}));
}

TEST(DetailsPreview, NumberingRestartsInEachFolderInTheOrderGiven) {
  TempDir dir;
  const std::string a = dir.path() + "/a", b = dir.path() + "/b";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  // The folders alternate, so a counter that merely restarted when the folder changed would give
  // 01 to every row. The last record spells folder a with a trailing slash and must still continue
  // its count.
  json files = json::array({record(a, "x.txt"), record(b, "y.txt"), record(a, "z.txt"),
                            record(b, "w.txt"), record(a + "/", "v.txt")});
  // Cuts the temporary folder and its separator off the path, as write() is given names relative
  // to that folder.
  for (json& f : files) dir.write(f["path"].get<std::string>().substr(dir.path().size() + 1), "x");
  const json per_folder = json::parse(
      R"({"numbering": true, "number_pos": "replace", "number_per_folder": true, "number_step": 10, "number_digits": 2})");
  // With a step of 10 from 1, folder a counts 1, 11, 21 over rows one, three and five, and folder
  // b counts 1, 11 over rows two and four.
  EXPECT_EQ(new_names(preview_rename(files, per_folder, fs::native())),
            (std::vector<std::string>{"01.txt", "01.txt", "11.txt", "11.txt", "21.txt"}));
  json whole = per_folder;
  whole.erase("number_per_folder");
  EXPECT_EQ(new_names(preview_rename(files, whole, fs::native())),
            (std::vector<std::string>{"01.txt", "11.txt", "21.txt", "31.txt", "41.txt"}));
}

#ifdef KORVANE_DETAILS_MEDIA

class PhotoFolder : public ::testing::Test {
 protected:
  // Pins the process to UTC so that no expected date can depend on the machine's own zone; tzset
  // makes the C library take up the changed variable.
  void SetUp() override {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
    std::filesystem::create_directory(testing::fs_path(dir_.path() + "/Yaz"));
    std::filesystem::create_directory(testing::fs_path(dir_.path() + "/Kış"));
    // Names and dates disagree on purpose, and two photos share a day but not an hour, so neither
    // name order nor the day alone gives the expected numbering.
    photo("Yaz", "IMG_3.jpg", "2026:07:16 09:00:00");
    photo("Yaz", "IMG_1.jpg", "2026:07:14 18:30:00");
    photo("Yaz", "IMG_2.jpg", "2026:07:14 08:15:00");
    photo("Kış", "DSC_9.jpg", "2025:12:31 23:59:59");
    photo("Kış", "DSC_8.jpg", "2026:01:02 10:00:00");
    testing::make_photo(dir_.path() + "/Kış/plain.jpg", 8, 8, {});
    testing::make_broken_photo(dir_.path() + "/Kış/broken.jpg");
  }
  void photo(const std::string& folder, const std::string& name, const std::string& taken) {
    testing::make_photo(dir_.path() + "/" + folder + "/" + name, 64, 48,
                        {{"Exif.Photo.DateTimeOriginal", taken}});
  }
  TempDir dir_;
};

TEST_F(PhotoFolder, RenamedByDateTakenNumberedPerFolderInDateOrder) {
  const json listing = listing::list_folder(json(dir_.path()), json(true), fs::native());
  ASSERT_TRUE(listing["success"].get<bool>());
  json files = listing["files"];
  // The page's order by date taken: the details of every record, then a stable sort on them
  // (records without a date last, in their listing order).
  const json details = details::read_details(files, json::array({"photo"}));
  ASSERT_TRUE(details["success"].get<bool>());
  // The details come back in the order of the files asked about, so they are paired by index; this
  // has to happen before the sort moves the records.
  for (std::size_t i = 0; i < files.size(); ++i) files[i]["details"] = details["details"][i];
  std::stable_sort(files.begin(), files.end(), [](const json& x, const json& y) {
    // The dates are year-first text of fixed width, so comparing strings compares times. "~" comes
    // after every digit in ASCII, which puts undated records at the end.
    const std::string tx = x["details"].value("taken", "~"), ty = y["details"].value("taken", "~");
    return tx < ty;
  });
  const json rules = json::parse(R"({"mode": "template", "details": true,
      "template": "{çekim:YYYY-AA-GG}_Tatil_{num}", "number_per_folder": true})");
  const json answer = preview_rename(files, rules, fs::native());
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  std::vector<std::string> got;
  for (const json& row : answer["results"])
    got.push_back(row["old"].get<std::string>() + " -> " + row["new"].get<std::string>() + " | " +
                  row.value("note", ""));
  // The Kış counter survives the Yaz rows in between: DSC_9 and DSC_8 take 001 and 002, then
  // broken.jpg resumes at 003. Its note joins the missing field and the read failure with "; ",
  // while plain.jpg, readable but undated, has only the first part.
  const std::vector<std::string> expected = {
      "DSC_9.jpg -> 2025-12-31_Tatil_001.jpg | ",
      "DSC_8.jpg -> 2026-01-02_Tatil_002.jpg | ",
      "IMG_2.jpg -> 2026-07-14_Tatil_001.jpg | ",
      "IMG_1.jpg -> 2026-07-14_Tatil_002.jpg | ",
      "IMG_3.jpg -> 2026-07-16_Tatil_003.jpg | ",
      "broken.jpg -> _Tatil_003.jpg | Dosyada bilgisi yok: {çekim}; Fotoğraf bilgileri okunamadı",
      "plain.jpg -> _Tatil_004.jpg | Dosyada bilgisi yok: {çekim}",
  };
  EXPECT_EQ(got, expected);

  // The same rules on records that bring nothing: the preview reads the files itself, alike.
  json bare = files;
  // The copy was made after the sort, so the numbers must match too; only the source of the
  // details changes.
  for (json& f : bare) f.erase("details");
  EXPECT_EQ(preview_rename(bare, rules, fs::native()), answer);
}

TEST_F(PhotoFolder, SongsByTheirTags) {
  const testing::Song song{"Barış", "Anılar", "Gül/Diken", 7, 1975};
  testing::make_song(dir_.path() + "/a.mp3", &song);
  testing::make_song(dir_.path() + "/b.mp3", nullptr);
  const json files = json::array({record(dir_.path(), "a.mp3"), record(dir_.path(), "b.mp3")});
  // The raw string needs the delimiter j because the template itself contains a closing
  // parenthesis followed by a quote, which would end a plain one.
  const json answer =
      preview_rename(files, json::parse(R"j({"mode": "template", "details": true, "ascii": true,
          "template": "{parça:2} - {sanatçı} - {başlık} ({yıl})"})j"),
                     fs::native());
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  // {parça:2} pads 7 to 07, and the slash in the title becomes an underscore, as it would
  // otherwise split the name into two path components. For the untagged song only the template's
  // fixed text remains, without its leading space.
  EXPECT_EQ(new_names(answer),
            (std::vector<std::string>{"07 - Baris - Gul_Diken (1975).mp3", "-  -  ().mp3"}));
  // The second row has no ASCII note because nothing in it was converted, and its missing fields
  // are listed without their format, {parça} rather than {parça:2}.
  EXPECT_EQ(notes(answer),
            (std::vector<std::string>{"ASCII'ye çevrildi",
                                      "Dosyada bilgisi yok: {parça}, {sanatçı}, {başlık}, {yıl}"}));
}

#endif

}  // namespace
}  // namespace korvane::rename
