// Reading what files hold: times, a photo's date taken, camera and size, a song's tags, on files
// the test makes itself (a photo with broken EXIF and files with none among them).
#include "details/details.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#ifdef KORVANE_DETAILS_MEDIA
#include "support/media.hpp"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace korvane::details {
namespace {

// Keys in any order: what was read matters, not the order it was found in.
nlohmann::json plain(const json& v) {
  return nlohmann::json::parse(v.dump());
}

// Local time is this machine's: the tests fix it, so a date read is the date written.
class Details : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
  }
  std::string file(const std::string& name) {
    return dir_.path() + "/" + name;
  }
  testing::TempDir dir_;
};

#ifndef _WIN32
void set_mtime(const std::string& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Details, ModificationTimeIsLocalTimeOfTheFile) {
  std::ofstream(file("a.txt")) << "x";
  set_mtime(file("a.txt"), 1784024430);  // 2026-07-14 10:20:30 UTC
  const json d = read(file("a.txt"), file_times);
  EXPECT_EQ(d.value("modified", ""), "2026-07-14T10:20:30");
  // Where the file system keeps the time a file was made, it is given in the same form.
  if (d.contains("created")) {
    EXPECT_EQ(d["created"].get<std::string>().size(), 19u);
  }
  EXPECT_FALSE(d.contains("note"));
  EXPECT_FALSE(d.contains("taken"));  // the photo group was not asked for
}
#else
// NTFS keeps the time a file was made beside the time it was written: both are read, as local
// time, from the file's own times.
TEST_F(Details, ModificationAndCreationTimesAreTheFilesOwn) {
  dir_.write("a.txt", "x");
  // FILETIME counts 100 ns from 1601.
  auto at = [](std::int64_t unix_seconds) {
    const auto ticks = static_cast<std::uint64_t>(unix_seconds + 11'644'473'600) * 10'000'000u;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  };
  // The system's own reading of a file time, in the form of the details (the tests' zone is UTC).
  auto text = [](const FILETIME& f) {
    SYSTEMTIME t{};
    if (!FileTimeToSystemTime(&f, &t)) return std::string("?");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return std::string(buf);
  };
  const FILETIME created = at(1767225600);  // 2026-01-01 00:00:00 UTC
  const FILETIME written = at(1784024430);  // 2026-07-14 10:20:30 UTC
  const std::wstring path = testing::fs_path(file("a.txt")).wstring();
  const HANDLE h =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const BOOL set = SetFileTime(h, &created, nullptr, &written);
  FILETIME kept_created{}, kept_written{};
  const BOOL got = GetFileTime(h, &kept_created, nullptr, &kept_written);
  CloseHandle(h);
  ASSERT_TRUE(set);
  ASSERT_TRUE(got);
  const json d = read(file("a.txt"), file_times);
  EXPECT_EQ(d.value("modified", ""), "2026-07-14T10:20:30");
  EXPECT_EQ(d.value("created", ""), text(kept_created));
  EXPECT_FALSE(d.contains("note"));
  // NTFS keeps a creation time set on a file; Wine over a Linux folder reports one of its own.
  if (CompareFileTime(&kept_created, &created) == 0) {
    EXPECT_EQ(d.value("created", ""), "2026-01-01T00:00:00");
  } else {
    std::cout << "note: this file system did not keep the creation time set on a file (Wine over "
                 "a Linux folder); the creation date was checked against the one it reports, "
              << text(kept_created) << "\n";
  }
}
#endif

TEST_F(Details, AFileThatIsNotThereGetsANoteNotAFailure) {
  const json d = read(file("yok.jpg"), all_groups);
  ASSERT_TRUE(d.contains("note"));
  EXPECT_NE(d["note"].get<std::string>().find("okunamadı"), std::string::npos);
  EXPECT_FALSE(d.contains("modified"));
}

TEST_F(Details, EveryFileHasItsModificationTime) {
  dir_.write("a.txt", "x");
  const json d = read(file("a.txt"), file_times);
  ASSERT_TRUE(d.contains("modified")) << d.dump();
  EXPECT_EQ(d["modified"].get<std::string>().size(), 19u);
  EXPECT_EQ(d["modified"].get<std::string>()[10], 'T');
}

#ifndef KORVANE_DETAILS_MEDIA
// A build without the photo and music readers says so for each file they were asked for.
TEST_F(Details, WithoutMediaReadersEachFileSaysSo) {
  dir_.write("a.jpg", "x");
  EXPECT_EQ(
      plain(read(file("a.jpg"), photo | music)),
      nlohmann::json::parse(R"({"note": "Bu yapıda fotoğraf ve müzik bilgileri okunamıyor"})"));
}
#endif

#ifdef KORVANE_DETAILS_MEDIA

struct MediaCase {
  const char* label;
  void (*make)(const std::string& path);
  const char* name;
  unsigned groups;
  const char* expected;  // JSON of the details
};

void PrintTo(const MediaCase& c, std::ostream* os) {
  *os << c.label;
}

// A song with every tag, and its details.
void make_tagged_song(const std::string& path) {
  const testing::Song song{"Sanatçı", "Albüm", "Parça", 3, 2021};
  testing::make_song(path, &song);
}
const char* const kTaggedSong =
    R"({"artist": "Sanatçı", "album": "Albüm", "title": "Parça", "track": 3, "year": 2021})";

const MediaCase kMedia[] = {
    {"photo",
     [](const std::string& p) {
       testing::make_photo(p, 640, 480,
                           {{"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"},
                            {"Exif.Image.Model", "Kamera X100  "}});
     },
     "photo.jpg", photo,
     R"({"taken": "2026-07-14T10:20:30", "camera": "Kamera X100", "width": 640, "height": 480})"},
    {"date_digitized_when_no_original",
     [](const std::string& p) {
       testing::make_photo(p, 32, 16, {{"Exif.Photo.DateTimeDigitized", "2025:01:02 03:04:05"}});
     },
     "digitized.jpg", photo, R"({"taken": "2025-01-02T03:04:05", "width": 32, "height": 16})"},
    {"blank_date_is_none",
     [](const std::string& p) {
       testing::make_photo(p, 32, 16, {{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}});
     },
     "blank.jpg", photo, R"({"width": 32, "height": 16, "note": "Çekim tarihi bozuk"})"},
    {"photo_without_exif", [](const std::string& p) { testing::make_photo(p, 20, 10, {}); },
     "plain.jpg", photo | music, R"({"width": 20, "height": 10})"},
    {"broken_exif", [](const std::string& p) { testing::make_broken_photo(p); }, "broken.jpg",
     photo, R"({"note": "Fotoğraf bilgileri okunamadı"})"},
    {"song", make_tagged_song, "song.mp3", photo | music, kTaggedSong},
    {"song_without_tags", [](const std::string& p) { testing::make_song(p, nullptr); },
     "silent.mp3", music, R"({})"},
    {"song_not_asked_for",
     [](const std::string& p) {
       const testing::Song song{"A", "B", "C", 1, 2000};
       testing::make_song(p, &song);
     },
     "song2.mp3", photo, R"({})"},
    {"text_file", [](const std::string& p) { std::ofstream(p) << "merhaba"; }, "notes.txt",
     photo | music, R"({})"},
    // Names the ANSI code page cannot spell (Turkish letters, a character beyond the BMP): the
    // readers open files by their whole names on Windows too.
    {"photo_with_turkish_name",
     [](const std::string& p) {
       testing::make_photo(p, 40, 30,
                           {{"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"},
                            {"Exif.Image.Model", "Kamera"}});
     },
     "Çekim_İğüşıöç_𝄞.jpg", photo | music,
     R"({"taken": "2026-07-14T10:20:30", "camera": "Kamera", "width": 40, "height": 30})"},
    {"song_with_turkish_name", make_tagged_song, "Şarkı_Ğİı_𝄞.mp3", photo | music, kTaggedSong},
};

class Media : public Details, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(Media, ReadsWhatTheFileHolds) {
  const MediaCase& c = GetParam();
  c.make(file(c.name));
  EXPECT_EQ(plain(read(file(c.name), c.groups)), nlohmann::json::parse(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Files, Media, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Details, ManyFilesComeBackInTheirOrderWithProgress) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(file("p" + std::to_string(i) + ".jpg"));
    const std::string date =
        "2020:01:" + std::string(i < 9 ? "0" : "") + std::to_string(i % 28 + 1) + " 12:00:00";
    testing::make_photo(paths.back(), static_cast<std::uint16_t>(10 + i), 10,
                        {{"Exif.Photo.DateTimeOriginal", date}});
  }
  std::vector<std::string_view> views(paths.begin(), paths.end());
  std::size_t last_total = 0;
  const std::vector<json> got =
      read_many(views, photo, [&](std::string_view stage, std::size_t, std::size_t total) {
        EXPECT_EQ(stage, "details");
        last_total = total;
      });
  ASSERT_EQ(got.size(), paths.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].value("width", 0u), 10 + i) << i;
  // Progress comes now and then; its total, when it comes, is the count.
  if (last_total != 0) {
    EXPECT_EQ(last_total, paths.size());
  }
}

TEST_F(Details, TheOperationAnswersInTheFilesOrder) {
  testing::make_photo(file("a.jpg"), 8, 8, {{"Exif.Image.Model", "M"}});
  std::ofstream(file("b.txt")) << "x";
  const json files = json::array(
      {{{"path", file("a.jpg")}, {"name", "a.jpg"}}, {{"path", file("b.txt")}, {"name", "b.txt"}}});
  const json answer = read_details(files, json::array({"photo"}));
  ASSERT_TRUE(answer["success"].get<bool>()) << answer.dump();
  ASSERT_EQ(answer["details"].size(), 2u);
  EXPECT_EQ(answer["details"][0].value("camera", ""), "M");
  EXPECT_EQ(plain(answer["details"][1]), nlohmann::json::object());
  // Without groups, all three are read.
  const json all = read_details(files, nullptr);
  EXPECT_TRUE(all["details"][0].contains("modified"));
  EXPECT_TRUE(all["details"][0].contains("camera"));
}

#endif

struct BadArgs {
  const char* label;
  const char* files;
  const char* groups;
  const char* error;
};

void PrintTo(const BadArgs& c, std::ostream* os) {
  *os << c.label;
}

const BadArgs kBadArgs[] = {
    {"files_not_a_list", R"({"path": "a"})", "null", "Dosya listesi bir liste olmalı."},
    {"record_without_path", R"([{"name": "a"}])", "null", "'path'"},
    {"path_not_text", R"([{"path": 5}])", "null",
     "Dosya listesinin 1. öğesinde 'path' bir metin değil."},
    {"groups_not_a_list", "[]", R"("photo")", "Bilgi türleri bir liste olmalı."},
    {"unknown_group", "[]", R"(["photo", "video"])", "Bilinmeyen bilgi türü: \"video\""},
};

class Arguments : public ::testing::TestWithParam<BadArgs> {};

TEST_P(Arguments, AreRefusedAsAValue) {
  const json answer = read_details(json::parse(GetParam().files), json::parse(GetParam().groups));
  EXPECT_EQ(answer, json({{"success", false}, {"error", GetParam().error}}));
}

INSTANTIATE_TEST_SUITE_P(Malformed, Arguments, ::testing::ValuesIn(kBadArgs),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DetailsOperation, NoFilesNoDetails) {
  EXPECT_EQ(read_details(nullptr, nullptr), json({{"success", true}, {"details", json::array()}}));
}

}  // namespace
}  // namespace korvane::details
