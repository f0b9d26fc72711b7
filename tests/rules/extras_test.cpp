// The rules keys beyond the documented ones: `details` (placeholders for what a file holds),
// `number_step`, `number_per_folder` (the position the preview hands in) and `ascii`. Without
// them every rule means what it always has.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "rules/rules.hpp"
#include "text/text.hpp"

namespace korvane::rules {
namespace {

// Runs one file name at a time through the rename rules and compares both the new name and the
// note that comes with it. A table row holds the name, its position, the rules and the file's
// details; run() turns the row into a Rules object and a FileFacts, and one parameterised body
// checks the Result. Small helpers derive a row's JSON from a full record or a base rule set by
// setting or erasing one key, so a row differs in one respect. The remaining tests look at error
// messages, number limits, detail keys, the needs a template reports, transliteration and date
// formats. The JSON given to a Rules must outlive it, because it is read after construction.
json J(const char* text) {
  return json::parse(text);
}

// A u8 literal is an array of char8_t, which does not convert to std::string; viewing its bytes as
// char is allowed by the aliasing rules. The text ends at the first zero byte.
std::string u8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

// A photo and a song in one: every detail a template may ask for.
const json kAll = J(R"({"modified": "2025-12-31T23:59:58", "created": "2025-01-01T08:00:00",
  "taken": "2026-07-14T10:20:30", "camera": "Kamera X100", "width": 640, "height": 480,
  "artist": "Sanatçı", "album": "Albüm", "title": "Parça", "track": 3, "year": 2021})");

struct Case {
  const char* label;
  std::string name;
  // Counted from zero: with the default start of 1, index 0 gives 001 and index 4 gives 005.
  std::uint64_t index;
  json rules;
  json details;  // null: the file brought none
  std::string expected;
  // Compared even when empty, so a row with "" also proves that no note was written.
  std::string note;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failing row is then shown by its label.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

struct Result {
  std::string name;
  std::string note;
};

// The row's index goes in twice, as the position and as the number index in FileFacts, so in these
// tables both count alike. A null details value becomes a null pointer, which stands for a file
// that brought nothing. The note is an output argument and is filled before the Result is
// returned.
Result run(const Case& c) {
  Rules rules(c.rules);
  Result r;
  r.name = rules.apply_text(c.name, c.index,
                            FileFacts{c.details.is_null() ? nullptr : &c.details, c.index}, r.note);
  return r;
}

class Extras : public ::testing::TestWithParam<Case> {};

TEST_P(Extras, GiveTheNameAndTheNote) {
  const Result r = run(GetParam());
  EXPECT_EQ(r.name, GetParam().expected);
  EXPECT_EQ(r.note, GetParam().note);
}

// Template rules with the extra placeholders switched on; rows that need the key absent or false
// write their JSON out in full instead.
json T(const char* tmpl) {
  return json{{"mode", "template"}, {"details", true}, {"template", tmpl}};
}

// Takes the object by value, so the shared kAll stays as it is for the other rows. It serves rules
// and details alike, and an existing key is overwritten: with(kAll, "track", 12) replaces the 3.
json with(json rules, const char* key, json value) {
  rules[key] = std::move(value);
  return rules;
}

// Erases from a copy, so a row can lack exactly one detail while the rest stay available.
json without(const char* key) {
  json d = kAll;
  d.erase(key);
  return d;
}

// The rows copy kAll, so the table must stay below it: objects in one file are initialised in
// order of definition. {tarih} takes the date taken, 2026-07-14, and without it the modification
// date, 2025-12-31. A width pads but does not cut: track 3 with width 2 is 03, track 12 with width
// 1 is 12. A placeholder that is not recognised stays as text and is then cleaned like the rest of
// the name, so {kamera:2} ends as {kamera_2}.
const Case kPlaceholders[] = {
    {"tarih_is_the_date_taken", "IMG_1.jpg", 0, T("{tarih}"), kAll, "2026-07-14.jpg", ""},
    {"tarih_falls_back_to_modified", "IMG_1.jpg", 0, T("{tarih}"), without("taken"),
     "2025-12-31.jpg", ""},
    {"every_date_token", "a.jpg", 0, T("{çekim:YYYY-AA-GG_sa.dk.sn}"), kAll,
     "2026-07-14_10.20.30.jpg", ""},
    {"short_year_and_month_name", "a.jpg", 0, T("{çekim:GG AAAA YY}"), kAll, "14 Temmuz 26.jpg",
     ""},
    {"modified", "a.jpg", 0, T("{değişim:YYYYAAGG}"), kAll, "20251231.jpg", ""},
    {"created", "a.jpg", 0, T("{oluşturma:YYYY sa}"), kAll, "2025 08.jpg", ""},
    {"camera_and_size", "a.jpg", 0, T("{kamera}_{genişlik}x{yükseklik}"), kAll,
     "Kamera X100_640x480.jpg", ""},
    {"song_with_track_width", "x.mp3", 0, T("{parça:2} - {sanatçı} - {başlık}"), kAll,
     u8(u8"03 - Sanatçı - Parça.mp3"), ""},
    {"track_wider_than_width", "x.mp3", 0, T("{parça:1}"), with(kAll, "track", 12), "12.mp3", ""},
    {"album_and_year", "x.mp3", 0, T("{albüm} ({yıl})"), kAll, u8(u8"Albüm (2021).mp3"), ""},
    {"with_name_number_and_extension", "IMG_1.jpg", 4, T("{tarih}_{name}_{num}.{ext}"), kAll,
     "2026-07-14_IMG_1_005.jpg.jpg", ""},
    {"letter_case_after", "a.jpg", 0, with(T("{çekim:AAAA}"), "case", "upper"), kAll, "TEMMUZ.jpg",
     ""},
    // A value the file lacks is empty, and the row says which.
    {"missing_value_is_empty", "a.jpg", 0, T("{kamera}_{num}"), without("camera"), "_001.jpg",
     "Dosyada bilgisi yok: {kamera}"},
    {"nothing_left_is_dosya", "a.jpg", 0, T("{çekim}"),
     J(R"({"note": "Fotoğraf bilgileri okunamadı"})"), "dosya.jpg",
     u8(u8"Dosyada bilgisi yok: {çekim}; Fotoğraf bilgileri okunamadı")},
    {"no_details_at_all", "a.jpg", 0, T("{yıl}-{albüm}"), nullptr, "-.jpg",
     u8(u8"Dosyada bilgisi yok: {yıl}, {albüm}")},
    {"malformed_date_is_missing", "a.jpg", 0, T("{çekim}"),
     J(R"({"taken": "2026-13-01T00:00:00"})"), "dosya.jpg", u8(u8"Dosyada bilgisi yok: {çekim}")},
    // Values are put in once: what they hold is not read as a placeholder.
    {"value_is_not_read_again", "x.mp3", 0, T("{başlık}"), with(kAll, "title", "{num}{name}"),
     "{num}{name}.mp3", ""},
    {"stem_is_not_read_again", "a{num}b.txt", 0, T("{name}"), kAll, "a{num}b.txt", ""},
    {"forbidden_characters_in_a_value", "a.jpg", 0, T("{kamera}"), with(kAll, "camera", "A/B:C"),
     "A_B_C.jpg", ""},
    {"control_characters_in_a_value", "x.mp3", 0, T("{sanatçı}"), with(kAll, "artist", "a\nb"),
     "a_b.mp3", ""},
    {"delete_character_in_a_value", "x.mp3", 0, T("{sanatçı}"),
     with(kAll, "artist",
          "a\x7F"
          "b"),
     "a_b.mp3", ""},
    {"printable_ascii_ends_stay", "a.jpg", 0, T("{kamera}"), with(kAll, "camera", "A ~B"),
     "A ~B.jpg", ""},
    {"letters_and_a_control_character", "x.mp3", 0, T("{sanatçı}"),
     with(kAll, "artist", u8(u8"Çağ\tı")), u8(u8"Çağ_ı.mp3"), ""},
    {"byte_not_utf8_in_a_value_is_kept", "a.jpg", 0, T("{kamera}_{num}"),
     with(kAll, "camera",
          "A\xFF"
          "B"),
     "A\xFF"
     "B_001.jpg",
     ""},
    // A date format holds the template's own text: a byte that is not UTF-8 stays that byte.
    {"byte_not_utf8_in_a_date_format_is_kept", "a.jpg", 0,
     T("{çekim:YYYY\xFF"
       "AA}"),
     kAll,
     "2026\xFF"
     "07.jpg",
     ""},
    {"unknown_names_stay", "a.jpg", 0, T("{tarihx}{Kamera}"), kAll, "{tarihx}{Kamera}.jpg", ""},
    {"argument_where_none_is_taken", "a.jpg", 0, T("{kamera:2}"), kAll, "{kamera_2}.jpg", ""},
    {"empty_date_format", "a.jpg", 0, T("{tarih:}"), kAll, "{tarih_}.jpg", ""},
    {"unclosed_brace", "a.jpg", 0, T("{tarih"), kAll, "{tarih.jpg", ""},
    // Without the key the placeholders are text, as they always were.
    {"without_key_tarih_is_text", "a.jpg", 0, J(R"({"mode": "template", "template": "{tarih}"})"),
     kAll, "{tarih}.jpg", ""},
    {"without_key_format_is_text", "a.jpg", 0,
     J(R"({"mode": "template", "template": "{tarih:YYYY}"})"), kAll, "{tarih_YYYY}.jpg", ""},
    {"without_key_stem_is_read_again", "a{num}b.txt", 0,
     J(R"({"mode": "template", "template": "{name}", "details": false})"), kAll, "a001b.txt", ""},
    {"key_outside_template_mode", "a.jpg", 0, J(R"({"prefix": "{tarih}_", "details": true})"), kAll,
     "{tarih}_a.jpg", ""},
};

// The label becomes part of the test's name, so it must be unique within its table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Placeholders, Extras, ::testing::ValuesIn(kPlaceholders),
                         [](const auto& info) { return std::string(info.param.label); });

// The number is start + index * step. Index 3 with step 5 gives 1 + 15 = 016, start 10 with step
// -1 gives 10 - 3 = 007, and the text "10" at index 2 gives 1 + 20 = 021. A step of 0 is read as
// 1, which is why index 3 gives 004 and not the same number for every file.
const Case kNumbers[] = {
    {"step", "photo.jpg", 3, J(R"({"numbering": true, "number_step": 5})"), nullptr,
     "016_photo.jpg", ""},
    {"step_down", "photo.jpg", 3,
     J(R"({"numbering": true, "number_start": 10, "number_step": -1})"), nullptr, "007_photo.jpg",
     ""},
    {"step_zero_is_one", "photo.jpg", 3, J(R"({"numbering": true, "number_step": 0})"), nullptr,
     "004_photo.jpg", ""},
    {"step_as_text", "photo.jpg", 2, J(R"({"numbering": true, "number_step": "10"})"), nullptr,
     "021_photo.jpg", ""},
    {"step_in_template", "photo.jpg", 2,
     J(R"({"mode": "template", "template": "{num}", "number_step": 2, "number_digits": 2})"),
     nullptr, "05.jpg", ""},
};

INSTANTIATE_TEST_SUITE_P(Numbers, Extras, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NumberIndex, IsWhatCountsForTheNumber) {
  // The preview hands in the position within the folder when the numbering restarts there.
  const json source =
      J(R"({"numbering": true, "number_pos": "suffix", "number_per_folder": true})");
  Rules rules(source);
  std::string note;
  // Position 7 with number index 0 gives 1 + 0 = 001, and position 8 with number index 1 gives
  // 002. Were the position counted, the names would end in 008 and 009.
  EXPECT_EQ(rules.apply_text("a.jpg", 7, FileFacts{nullptr, 0}, note), "a_001.jpg");
  EXPECT_EQ(rules.apply_text("a.jpg", 8, FileFacts{nullptr, 1}, note), "a_002.jpg");
  EXPECT_EQ(note, "");
}

struct Failure {
  const char* label;
  json rules;
  std::uint64_t index;
  // The beginning of the message; what follows it, such as the rejected value, is left open.
  const char* starts;
};

void PrintTo(const Failure& c, std::ostream* os) {
  *os << c.label;
}

class StepFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(StepFailure, IsARulesError) {
  try {
    // The one-shot call builds the rules and applies them, so failures of reading and of
    // arithmetic both surface here.
    apply_rules(json("photo.jpg"), GetParam().index, GetParam().rules);
    FAIL() << "no failure";
  } catch (const RulesError& e) {
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // message begins with the text. The full message is printed when it does not.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().starts, 0), 0u) << e.what();
  }
}

// A step that cannot be read fails at index 0 already, before any arithmetic. The range rows need
// index 1, because index * step is 0 for the first file: 9223372036854775807 + 2 lies above the
// signed 64-bit range and -9223372036854775807 - 2 below it, and both give the same message.
const Failure kStepFailures[] = {
    {"not_a_number", J(R"({"numbering": true, "number_step": "x"})"), 0,
     "“Adım” bir tam sayı olmalı"},
    {"too_large",
     J(R"({"numbering": true, "number_start": 9223372036854775807, "number_step": 2})"), 1,
     "Sıra numarası çok büyük"},
    {"too_small",
     J(R"({"numbering": true, "number_start": -9223372036854775807, "number_step": -2})"), 1,
     "Sıra numarası çok büyük"},
    // The documented keys are read first: their failure is the one reported.
    {"documented_failure_first",
     J(R"({"numbering": true, "number_start": "y", "number_step": "x"})"), 0,
     "“Başlangıç” bir tam sayı olmalı"},
};

INSTANTIATE_TEST_SUITE_P(Step, StepFailure, ::testing::ValuesIn(kStepFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// The exact ends of the signed 64-bit range must still work: -9223372036854775807 + 1 * -1 is the
// smallest value, and 1 + 2 * 4611686018427387903 is the largest. The "replace" position leaves
// the number alone as the name, so nothing else needs comparing.
TEST(StepLimits, LargestNumbersThatFit) {
  EXPECT_EQ(
      apply_rules(
          json("a"), 1,
          J(R"({"numbering": true, "number_pos": "replace", "number_start": -9223372036854775807, "number_step": -1})")),
      "-9223372036854775808");
  EXPECT_EQ(
      apply_rules(
          json("a"), 2,
          J(R"({"numbering": true, "number_pos": "replace", "number_start": 1, "number_step": 4611686018427387903})")),
      "9223372036854775807");
}

// Every key of the details the placeholders read is known by its number, and nothing else is:
// a record's members are kept by these numbers alone, so a key missed here would read as a
// detail the file lacks.
TEST(DetailKey, EachKeyOfTheDetailsAndNoOther) {
  // The order matters: each key must stand at the numeric value of its DetailKey, since the loop
  // compares that value with the index.
  const char* const keys[] = {"taken",  "modified", "created", "camera", "width", "height",
                              "artist", "album",    "title",   "track",  "year",  "note"};
  // Adding a detail key stops the build here until the list names it as well.
  static_assert(std::size(keys) == kDetailKeyCount);
  for (std::size_t k = 0; k < kDetailKeyCount; ++k) {
    const std::optional<DetailKey> key = detail_key(keys[k]);
    // Must be the fatal ASSERT form, because the next line dereferences the optional.
    ASSERT_TRUE(key.has_value()) << keys[k];
    EXPECT_EQ(static_cast<std::size_t>(*key), k) << keys[k];
  }
  // Near misses: other letter case, a trailing space, a key cut short or with letters added, a
  // placeholder's name in place of the key, and the empty text. A lookup by prefix or by length
  // alone would let one of them through.
  for (const char* other : {"", "Camera", "camera ", "notes", "yea", "takenx", "modifie", "kamera",
                            "path", "modifiedx", "widths"})
    EXPECT_FALSE(detail_key(other).has_value()) << other;
}

TEST(Needs, NameTheDetailsTheTemplateUses) {
  struct Row {
    json rules;
    // A bit mask of the detail groups; 0 means that nothing has to be read from the file.
    unsigned groups;
    bool per_folder;
  };
  // {tarih} asks for two groups because it falls back from the date taken to the modification
  // date. Without template mode or without the details key the same text asks for nothing.
  const Row rows[] = {
      {T("{çekim}"), kPhoto, false},
      {T("{tarih}"), kPhoto | kFileTimes, false},
      {T("{değişim}_{parça}"), kFileTimes | kMusic, false},
      {T("{name}_{num}"), 0, false},
      {J(R"({"mode": "template", "template": "{çekim}"})"), 0, false},
      {J(R"({"template": "{çekim}", "details": true})"), 0, false},  // not in template mode
      {with(T("{kamera}"), "number_per_folder", true), kPhoto, true},
  };
  for (const Row& row : rows) {
    Rules rules(row.rules);
    // Asked before any name is applied, so the needs come from the rules alone.
    const Needs needs = rules.needs();
    EXPECT_EQ(needs.detail_groups, row.groups) << row.rules.dump();
    EXPECT_EQ(needs.per_folder, row.per_folder) << row.rules.dump();
  }
  // Rules that fail need nothing; the failure comes with the first name.
  const json bad_source = J(R"({"mode": "template", "template": null, "details": true})");
  Rules bad(bad_source);
  // The failed reading gives empty needs here instead of an exception, and the call below must
  // still report it.
  EXPECT_EQ(bad.needs().detail_groups, 0u);
  EXPECT_THROW(bad.apply_text("a.jpg", 0), RulesError);
}

// Works on its own copy of the rules; A(json::object()) is therefore transliteration with no other
// setting.
json A(json rules) {
  rules["ascii"] = true;
  return rules;
}

// Transliteration runs on the finished name: prefix, suffix, filled template and extension are all
// covered, and letter case comes before it. The note appears when the text changed, so "istanbul"
// in upper case gives ISTANBUL without one. The month name Ağustos becomes Agustos, and a
// character or byte with no counterpart becomes an underscore.
const Case kAscii[] = {
    {"turkish_letters", u8(u8"Şişli Çarşı Ağaç Ölü Üzüm İğne ılık.jpg"), 0, A(json::object()),
     nullptr, "Sisli Carsi Agac Olu Uzum Igne ilik.jpg", "ASCII'ye çevrildi"},
    {"prefix_and_suffix_too", "a.jpg", 0,
     A(json::parse(u8(u8R"({"prefix": "Öğr_", "suffix": "_ş"})"))), nullptr, "Ogr_a_s.jpg",
     "ASCII'ye çevrildi"},
    {"extension_too", u8(u8"notlar.çizim"), 0, A(json::object()), nullptr, "notlar.cizim",
     "ASCII'ye çevrildi"},
    {"after_the_template", "a.jpg", 0, A(T("{çekim:GG AAAA}")),
     with(kAll, "taken", "2026-08-01T00:00:00"), "01 Agustos.jpg", "ASCII'ye çevrildi"},
    {"after_letter_case", "istanbul.txt", 0, A(J(R"({"case": "upper"})")), nullptr, "ISTANBUL.txt",
     ""},
    {"greek", u8(u8"Αθήνα.txt"), 0, A(json::object()), nullptr, "Athena.txt", "ASCII'ye çevrildi"},
    {"cyrillic", u8(u8"Москва.txt"), 0, A(json::object()), nullptr, "Moskva.txt",
     "ASCII'ye çevrildi"},
    {"han", u8(u8"東京.txt"), 0, A(json::object()), nullptr, "dong jing.txt", "ASCII'ye çevrildi"},
    {"pictograph_becomes_underscore", u8(u8"tatil😀.jpg"), 0, A(json::object()), nullptr,
     "tatil_.jpg", "ASCII'ye çevrildi"},
    {"undecodable_byte_becomes_underscore", "a\xff.txt", 0, A(json::object()), nullptr, "a_.txt",
     "ASCII'ye çevrildi"},
    // What the transliteration writes is judged as any name: "…" is "...", trimmed at the end;
    // "½" is " 1/2", its slash forbidden.
    {"trimmed_after", u8(u8"son….txt"), 0, A(json::object()), nullptr, "son.txt",
     "ASCII'ye çevrildi"},
    {"forbidden_after", u8(u8"x½.txt"), 0, A(json::object()), nullptr, "x 1_2.txt",
     "ASCII'ye çevrildi"},
    {"already_ascii_no_note", "plain-name_1.txt", 0, A(json::object()), nullptr, "plain-name_1.txt",
     ""},
    {"off_keeps_letters", u8(u8"Şişli.jpg"), 0, J(R"({"ascii": false})"), nullptr,
     u8(u8"Şişli.jpg"), ""},
};

INSTANTIATE_TEST_SUITE_P(Ascii, Extras, ::testing::ValuesIn(kAscii),
                         [](const auto& info) { return std::string(info.param.label); });

struct Letters {
  const char* label;
  std::string in;
  std::string out;
};

void PrintTo(const Letters& c, std::ostream* os) {
  *os << c.label;
}

class ToAscii : public ::testing::TestWithParam<Letters> {};

// Calls the text helper directly, so no trimming or replacing of forbidden characters takes part.
TEST_P(ToAscii, FollowsTheTable) {
  EXPECT_EQ(text::to_ascii(GetParam().in), GetParam().out);
}

// Letter case survives, and the length may change: ß gives two letters, while 写真 gives two
// syllables with a space between them. The last row guards text that is ASCII already.
const Letters kLetters[] = {
    {"s_cedilla", u8(u8"ş"), "s"},
    {"S_cedilla", u8(u8"Ş"), "S"},
    {"g_breve", u8(u8"ğ"), "g"},
    {"G_breve", u8(u8"Ğ"), "G"},
    {"dotless_i", u8(u8"ı"), "i"},
    {"dotted_I", u8(u8"İ"), "I"},
    {"o_umlaut", u8(u8"ö"), "o"},
    {"O_umlaut", u8(u8"Ö"), "O"},
    {"u_umlaut", u8(u8"ü"), "u"},
    {"U_umlaut", u8(u8"Ü"), "U"},
    {"c_cedilla", u8(u8"ç"), "c"},
    {"C_cedilla", u8(u8"Ç"), "C"},
    {"i_with_dot_in_word", u8(u8"İstanbul"), "Istanbul"},
    {"sharp_s", u8(u8"straße"), "strasse"},
    {"diaeresis", u8(u8"naïve"), "naive"},
    {"greek_omega", u8(u8"Ωμέγα"), "Omega"},
    {"russian", u8(u8"Привет"), "Privet"},
    {"chinese", u8(u8"写真"), "xie zhen"},
    // Scripts whose rules normalise with NFKC or NFKD on the way (the Windows core's trimmed ICU
    // data must carry that normalisation's data for them).
    {"korean", u8(u8"서울"), "seoul"},
    {"hiragana", u8(u8"とうきょう"), "toukyou"},
    {"arabic", u8(u8"القاهرة"), "alqahrt"},
    {"hebrew", u8(u8"ירושלים"), "yrwslym"},
    {"ligature", u8(u8"ﬁ"), "fi"},
    {"ascii_unchanged", "Aa0 _-.~", "Aa0 _-.~"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ToAscii, ::testing::ValuesIn(kLetters),
                         [](const auto& info) { return std::string(info.param.label); });

// Longer tokens win over shorter ones: AAAA is the month name and not AA twice, and YYYYY is one
// YYYY with a single Y left as text. Letters that form no token, as in "Tatil", stay.
TEST(DateFormat, TokensAndTheRest) {
  const std::string d = "2026-02-03T04:05:06";
  struct Row {
    const char* format;
    const char* out;
  };
  const Row rows[] = {{"YYYY-AA-GG", "2026-02-03"},      {"YY.AA.GG", "26.02.03"},
                      {"GG AAAA YYYY", "03 Şubat 2026"}, {"sa-dk-sn", "04-05-06"},
                      {"Tatil YYYY", "Tatil 2026"},      {"YYYYY", "2026Y"}};
  for (const Row& row : rows) {
    // A named object, because Rules reads it again when the name is applied. T copies the format,
    // so the temporary string may end with this statement.
    const json source = T((std::string("{çekim:") + row.format + "}").c_str());
    Rules rules(source);
    // FileFacts takes the address of this object, so it must live until apply_text returns.
    const json details{{"taken", d}};
    std::string note;
    EXPECT_EQ(rules.apply_text("a.jpg", 0, FileFacts{&details, 0}, note),
              std::string(row.out) + ".jpg")
        << row.format;
  }
}

}  // namespace
}  // namespace korvane::rules
