// The computation of a new name: the tables of examples the rules are built from, row by row,
// and the readings of every setting around them.
#include "rules/rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>

namespace korvane::rules {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the computation of a new name from end to end, by rows of name, position, rules and
// expected result. Most tables share one body, which hands each row to apply_rules; separate
// bodies expect a RulesError and look at its message. The rows fix the order of the steps:
// characters are removed, text is replaced or a template filled, letter case is mapped, prefix and
// suffix are added, and the result is cleaned, trimmed and numbered. The last tests keep a Rules
// object across several names and check lifetime, repeated failures, the bound on a name's length
// and patterns that backtrack without end.
struct Row {
  const char* label;
  std::string name;
  std::uint64_t index;
  json rules;
  std::string expected;
};

// The replace handler is needed because some rules hold bytes that are not UTF-8: with the default
// handler dump() would throw while a failure is being printed. PrintToString escapes such bytes in
// the name.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label << ": " << ::testing::PrintToString(row.name) << " #" << row.index << " "
      << row.rules.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Runs while the tables are initialised, before main: a malformed literal throws there and ends
// the whole program, not a single test.
json J(const char* text) {
  return json::parse(text);
}

// Gives the UTF-8 bytes of a char8_t literal as a std::string. It reads up to the first zero byte,
// so a name that contains one has to be built with an explicit length instead.
std::string u8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

// The name goes in as a JSON text with its bytes unchanged, since constructing a json string does
// not check for UTF-8. Each row gets its own rules, so no state passes from one row to the next.
std::string run(const Row& row) {
  return apply_rules(json(row.name), row.index, row.rules);
}

// Shared by all the tables of Row. The prefix of each instantiation keeps the tests apart, so a
// label has to be unique within its own table alone.
class NewName : public ::testing::TestWithParam<Row> {};

TEST_P(NewName, IsAsTheRulesSay) {
  EXPECT_EQ(run(GetParam()), GetParam().expected);
}

// Generic, so that it serves every row type here that has a label member. GoogleTest accepts
// letters, digits and underscores in the names it returns.
auto label = [](const auto& info) { return std::string(info.param.label); };

// The extension starts at the last dot, unless a separator follows it: "a.b/c" has none and
// becomes a.b_c. Dots at the very start do not open one, so "..." is all stem, while ". . ." has
// the lone dot as extension and an empty stem, giving "dosya.". The stem is cleaned of forbidden
// characters and trimmed of spaces and dots at both ends, and an empty one becomes "dosya". The
// extension is left out of all this, as "a.b:c" shows.
const Row kNamesAndTrimming[] = {
    {"new_ext", "photo.JPG", 0, J(R"j({"new_ext": "png"})j"), "photo.png"},
    {"new_ext_dot_and_spaces", "photo.JPG", 0, J(R"j({"new_ext": "  .png  "})j"), "photo.png"},
    {"new_ext_inner_space", "photo.jpg", 0, J(R"j({"new_ext": "  tar gz "})j"), "photo.tar gz"},
    {"new_ext_last_only", "a.tar.gz", 0, J(R"j({"new_ext": "zip"})j"), "a.tar.zip"},
    {"new_ext_added", "README", 0, J(R"j({"new_ext": "txt"})j"), "README.txt"},
    {"empty_name", "", 0, J("null"), "dosya"},
    {"empty_name_new_ext", "", 0, J(R"j({"new_ext": "txt"})j"), "dosya.txt"},
    {"leading_dot_trimmed", ".gitignore", 0, J("null"), "gitignore"},
    {"double_dot", "file..txt", 0, J("null"), "file.txt"},
    {"space_before_ext", "report .pdf", 0, J("null"), "report.pdf"},
    {"dots_and_spaces", ". . .txt", 0, J("null"), "dosya.txt"},
    {"only_dots", "...", 0, J("null"), "dosya"},
    {"dots_spaces_lone_dot_ext", ". . .", 0, J("null"), "dosya."},
    {"forbidden", "a:b?c.txt", 0, J("null"), "a_b_c.txt"},
    {"ext_untouched", "a.b:c", 0, J("null"), "a.b:c"},
    {"slash_ends_ext_search", "a.b/c", 0, J("null"), "a.b_c"},
    {"replacement_slash", "photo.jpg", 0, J(R"j({"find": "o", "replace": "/"})j"), "ph_t_.jpg"},
    {"suffix_dots_trimmed", "photo.jpg", 0, J(R"j({"suffix": "..."})j"), "photo.jpg"},
    {"case_lower_not_ext", "photo.JPG", 0, J(R"j({"case": "lower"})j"), "photo.JPG"},
    {"case_upper_prefix_suffix", "photo.JPG", 0,
     J(R"j({"case": "upper", "prefix": "ab", "suffix": "cd"})j"), "abPHOTOcd.JPG"},
    {"remove_all", "abc.txt", 0, J(R"j({"remove_chars": "abc"})j"), "dosya.txt"},
    {"remove_separators", "a-b_c d.txt", 0, J(R"j({"remove_chars": "-_ "})j"), "abcd.txt"},
};
// A table without this line would compile and not run. The first argument goes in front of the
// test's name, as in NamesAndTrimming/NewName.IsAsTheRulesSay/new_ext.
INSTANTIATE_TEST_SUITE_P(NamesAndTrimming, NewName, ::testing::ValuesIn(kNamesAndTrimming), label);

// A JSON 0 means the default, start 1 and three digits, but the text "0" is a real zero: index 2
// then gives 0 + 2, and the width is raised to 1, so "2". The minus sign counts in the width: -5
// in three places is -05. The number is joined with an underscore after prefix and suffix, and
// "replace" drops both of them. Trimming looks at the joined text, so the dot in "photo._001" is
// inside the name and stays. A null mode differs from an absent one: it switches replacing off.
const Row kNumbering[] = {
    {"start_zero_is_default", "photo.jpg", 0, J(R"j({"numbering": true, "number_start": 0})j"),
     "001_photo.jpg"},
    {"digits_zero_is_default", "photo.jpg", 0, J(R"j({"numbering": true, "number_digits": 0})j"),
     "001_photo.jpg"},
    {"negative_digits", "photo.jpg", 0, J(R"j({"numbering": true, "number_digits": -2})j"),
     "1_photo.jpg"},
    {"negative_start_sign_counts", "photo.jpg", 0,
     J(R"j({"numbering": true, "number_start": -5})j"), "-05_photo.jpg"},
    {"text_zeros", "photo.jpg", 2,
     J(R"j({"numbering": true, "number_start": "0", "number_digits": "0"})j"), "2_photo.jpg"},
    {"fraction_start", "photo.jpg", 1, J(R"j({"numbering": true, "number_start": 0.5})j"),
     "001_photo.jpg"},
    {"texts_with_sign_and_spaces", "photo.jpg", 1,
     J(R"j({"numbering": true, "number_start": "-3", "number_digits": "  4 "})j"),
     "-002_photo.jpg"},
    {"suffix_position", "photo.jpg", 9,
     J(R"j({"numbering": true, "number_pos": "suffix", "prefix": "tatil-"})j"),
     "tatil-photo_010.jpg"},
    {"replace_position", "photo.jpg", 9,
     J(R"j({"numbering": true, "number_pos": "replace", "prefix": "tatil-", "suffix": "-x"})j"),
     "010.jpg"},
    {"unknown_position", "photo.jpg", 9, J(R"j({"numbering": true, "number_pos": "middle"})j"),
     "photo.jpg"},
    {"suffix_after_dot", "photo.jpg", 0,
     J(R"j({"numbering": true, "number_pos": "suffix", "suffix": "."})j"), "photo._001.jpg"},
    {"removed_stem", "abc.txt", 0, J(R"j({"numbering": true, "remove_chars": "abc"})j"),
     "001_.txt"},
    {"hidden_file", ".hidden", 0, J(R"j({"numbering": true})j"), "001_.hidden"},
    {"mode_null_no_replace", "photo.jpg", 0,
     J(R"j({"numbering": true, "mode": null, "find": "photo", "replace": "x"})j"), "001_photo.jpg"},
};
INSTANTIATE_TEST_SUITE_P(Numbering, NewName, ::testing::ValuesIn(kNumbering), label);

// Matches do not overlap: "aaaaa" holds "aa" twice and keeps the last a. With x* on "abxd" the
// pattern matches empty before a and b, then the x, then empty again before d and at the end,
// which gives "-a-b--d-". The text "false" is not empty and so switches the regex on. In "\\g<1>0"
// the group's number ends at the bracket; "\\10" would name group ten. The replacement "\\." keeps
// its backslash, which the cleaning then turns into an underscore.
const Row kFindReplace[] = {
    {"prefix_to_words", "IMG_0001.JPG", 0, J(R"j({"find": "IMG_", "replace": "Tatil "})j"),
     "Tatil 0001.JPG"},
    {"non_overlapping", "aaaaa.txt", 0, J(R"j({"find": "aa", "replace": "b"})j"), "bba.txt"},
    {"dots_in_stem", "a.b.c.txt", 0, J(R"j({"find": ".", "replace": " "})j"), "a b c.txt"},
    {"plain_paren", "photo.jpg", 0, J(R"j({"find": "(", "replace": "x"})j"), "photo.jpg"},
    {"other_mode", "photo.jpg", 0, J(R"j({"mode": "other", "find": "photo", "replace": "x"})j"),
     "photo.jpg"},
    {"regex_true", "abxd.txt", 0, J(R"j({"find": "x*", "replace": "-", "regex": true})j"),
     "-a-b--d-.txt"},
    {"regex_text_false", "abxd.txt", 0, J(R"j({"find": "x*", "replace": "-", "regex": "false"})j"),
     "-a-b--d-.txt"},
    {"regex_zero", "abxd.txt", 0, J(R"j({"find": "x*", "replace": "-", "regex": 0})j"), "abxd.txt"},
    {"groups_reordered", "17-05-21 x.txt", 0,
     J(R"j({"mode": "regex", "find": "(\\d+)-(\\d+)-(\\d+)", "replace": "\\3.\\2.\\1"})j"),
     "21.05.17 x.txt"},
    {"named_group", "a1b22.txt", 0,
     J(R"j({"mode": "regex", "find": "(?P<n>\\d+)", "replace": "[\\g<n>]"})j"), "a[1]b[22].txt"},
    {"group_then_digit", "a1.txt", 0,
     J(R"j({"mode": "regex", "find": "(\\d)", "replace": "\\g<1>0"})j"), "a10.txt"},
    {"group_not_taking_part", "abc.txt", 0,
     J(R"j({"mode": "regex", "find": "(x)?a", "replace": "[\\1]"})j"), "[]bc.txt"},
    {"backslash_dot_kept", "a.b.txt", 0,
     J(R"j({"mode": "regex", "find": "\\.", "replace": "\\."})j"), "a_.b.txt"},
    // \B finds nothing in an empty stem, which then takes the fallback.
    {"not_boundary_in_empty_stem", "a.txt", 0,
     J(R"j({"mode": "regex", "find": "\\B", "replace": "x", "remove_chars": "a"})j"), "dosya.txt"},
    {"not_boundary_in_empty_name", "", 0,
     J(R"j({"mode": "regex", "find": "\\B", "replace": "x"})j"), "dosya"},
};
INSTANTIATE_TEST_SUITE_P(FindReplace, NewName, ::testing::ValuesIn(kFindReplace), label);

// {name} is filled in first and {num} and {ext} afterwards, so a {num} that comes from the stem is
// replaced too, while a {name} from the stem stays as text. {ext} is the extension the result will
// have, without its dot: with new_ext "png" it gives photo_png.png. Letter case is mapped over the
// whole filled template, not over the stem alone. Numbering adds nothing in this mode; the number
// gets in through {num} alone.
const Row kTemplates[] = {
    {"num_ext", "photo.jpg", 0,
     J(R"j({"mode": "template", "template": "{num}_{ext}", "number_start": 1, "number_digits": 3})j"),
     "001_jpg.jpg"},
    {"num_at_position", "photo.jpg", 4, J(R"j({"mode": "template", "template": "{num}_{ext}"})j"),
     "005_jpg.jpg"},
    {"ext_is_new_ext", "photo.jpg", 0,
     J(R"j({"mode": "template", "template": "{name}_{ext}", "new_ext": "png"})j"), "photo_png.png"},
    {"whole_result_case_mapped", "photo.jpg", 0,
     J(R"j({"mode": "template", "template": "{name}_{ext}", "case": "upper"})j"), "PHOTO_JPG.jpg"},
    {"ext_twice", "photo.jpg", 0, J(R"j({"mode": "template", "template": "{name}.{ext}"})j"),
     "photo.jpg.jpg"},
    {"forbidden_in_template", "photo.jpg", 0,
     J(R"j({"mode": "template", "template": "{name}:{num}"})j"), "photo_001.jpg"},
    {"stem_brings_num", "a{num}b.txt", 0, J(R"j({"mode": "template"})j"), "a001b.txt"},
    {"stem_name_stays", "x{name}y.txt", 0,
     J(R"j({"mode": "template", "template": "{name}-{name}"})j"), "x{name}y-x{name}y.txt"},
    {"no_placeholder_numbering_ignored", "photo.jpg", 3,
     J(R"j({"mode": "template", "template": "tatil", "numbering": true})j"), "tatil.jpg"},
    {"empty_template", "photo.jpg", 0, J(R"j({"mode": "template", "template": ""})j"), "dosya.jpg"},
    {"placeholders_case_sensitive", "photo.jpg", 0,
     J(R"j({"mode": "template", "template": "{NUM}{Name}"})j"), "{NUM}{Name}.jpg"},
};
INSTANTIATE_TEST_SUITE_P(Templates, NewName, ::testing::ValuesIn(kTemplates), label);

// The case table, through the whole computation (none of these stems holds a dot).
const Row kCaseTable[] = {
    {"title_hello", "hELLO wORLD", 0, J(R"j({"case": "title"})j"), "Hello World"},
    {"sentence_hello", "hELLO wORLD", 0, J(R"j({"case": "sentence"})j"), "Hello world"},
    {"title_apostrophe", "o'neil_x2y", 0, J(R"j({"case": "title"})j"), "O'Neil_X2Y"},
    {"title_digit", "2nd PLACE", 0, J(R"j({"case": "title"})j"), "2Nd Place"},
    {"title_combining", u8(u8"e\u0301cole"), 0, J(R"j({"case": "title"})j"), u8(u8"E\u0301Cole")},
    {"upper_sharp_s", u8(u8"straße"), 0, J(R"j({"case": "upper"})j"), "STRASSE"},
    {"title_sharp_s_inside", u8(u8"straße"), 0, J(R"j({"case": "title"})j"), u8(u8"Straße")},
    {"title_sharp_s_first", u8(u8"ßa"), 0, J(R"j({"case": "title"})j"), "Ssa"},
    {"sentence_sharp_s_first", u8(u8"ßa"), 0, J(R"j({"case": "sentence"})j"), "SSa"},
    {"title_dz", u8(u8"ǆemal"), 0, J(R"j({"case": "title"})j"), u8(u8"ǅemal")},
    {"sentence_dz", u8(u8"ǆemal"), 0, J(R"j({"case": "sentence"})j"), u8(u8"Ǆemal")},
    {"lower_dotted_i", u8(u8"İSTANBUL"), 0, J(R"j({"case": "lower"})j"), u8(u8"i\u0307stanbul")},
    {"title_dotted_i", u8(u8"İSTANBUL"), 0, J(R"j({"case": "title"})j"), u8(u8"İstanbul")},
    {"upper_dotless_i", u8(u8"ılık"), 0, J(R"j({"case": "upper"})j"), "ILIK"},
    {"lower_final_sigma", u8(u8"ΟΔΟΣ"), 0, J(R"j({"case": "lower"})j"), u8(u8"οδος")},
    {"lower_final_sigma_short", u8(u8"ΑΣ"), 0, J(R"j({"case": "lower"})j"), u8(u8"ας")},
    {"sentence_sigma", u8(u8"ΑΣ"), 0, J(R"j({"case": "sentence"})j"), u8(u8"Ασ")},
    // Around the table: unknown values keep, and the extension is never mapped.
    {"case_is_case_sensitive", "abc", 0, J(R"j({"case": "UPPER"})j"), "abc"},
    {"case_null_keeps", "abc", 0, J(R"j({"case": null})j"), "abc"},
    {"title_ext_untouched", "ab cd.txt", 0, J(R"j({"case": "title"})j"), "Ab Cd.txt"},
    {"sigma_judged_in_stem_only", u8(u8"ΑΣ.ΑΣ"), 0, J(R"j({"case": "lower"})j"), u8(u8"ας.ΑΣ")},
    {"number_and_prefix_not_mapped", "ab", 0,
     J(R"j({"case": "upper", "prefix": "x", "numbering": true})j"), "001_xAB"},
};
// In the rows above, title case starts a word after any character that is not a letter, so "2nd"
// becomes "2Nd", and the letter after a combining accent is raised as well. Title uses the title
// form of a letter and sentence the upper form: ß gives "Ss" or "SS", and ǆ gives ǅ or Ǆ. Sentence
// maps the rest of the text apart from its first letter, so the sigma in "ΑΣ" has no letter before
// it and becomes σ, while lower sees the whole stem and writes the final ς.
INSTANTIATE_TEST_SUITE_P(CaseTable, NewName, ::testing::ValuesIn(kCaseTable), label);

// Turkish letter case ("case_locale": "tr"): ICU's Turkish mappings in every case step; without
// the key, or with another value, the default mappings above.
const Row kTurkishCase[] = {
    {"tr_upper_dotted", "tatil listesi", 0, J(R"j({"case": "upper", "case_locale": "tr"})j"),
     u8(u8"TATİL LİSTESİ")},
    {"tr_lower_dotless", u8(u8"IŞIK DIŞI"), 0, J(R"j({"case": "lower", "case_locale": "tr"})j"),
     u8(u8"ışık dışı")},
    {"tr_lower_dotted_no_combining", u8(u8"İSTANBUL"), 0,
     J(R"j({"case": "lower", "case_locale": "tr"})j"), "istanbul"},
    {"tr_lower_i_with_dot_above", u8(u8"I\u0307ZMIR"), 0,
     J(R"j({"case": "lower", "case_locale": "tr"})j"), u8(u8"izmır")},
    {"tr_title", u8(u8"iĞNE İPLİK ırmak"), 0, J(R"j({"case": "title", "case_locale": "tr"})j"),
     u8(u8"İğne İplik Irmak")},
    {"tr_title_i_with_dot_above", u8(u8"aI\u0307 IŞIK"), 0,
     J(R"j({"case": "title", "case_locale": "tr"})j"), u8(u8"Ai Işık")},
    {"tr_title_final_sigma_whole_stem", u8(u8"ΟΔΟΣ ΟΔΟΣ"), 0,
     J(R"j({"case": "title", "case_locale": "tr"})j"), u8(u8"Οδος Οδος")},
    {"tr_sentence", u8(u8"iSTANBUL İZMİR"), 0, J(R"j({"case": "sentence", "case_locale": "tr"})j"),
     u8(u8"İstanbul izmir")},
    {"tr_sentence_dotless_first", u8(u8"ılık SU"), 0,
     J(R"j({"case": "sentence", "case_locale": "tr"})j"), u8(u8"Ilık su")},
    {"tr_keep_untouched", u8(u8"İi Iı"), 0, J(R"j({"case": "keep", "case_locale": "tr"})j"),
     u8(u8"İi Iı")},
    {"tr_ext_untouched", "dosya.ini", 0, J(R"j({"case": "upper", "case_locale": "tr"})j"),
     u8(u8"DOSYA.ini")},
    {"tr_prefix_not_mapped", "i", 0,
     J(R"j({"case": "upper", "case_locale": "tr", "prefix": "i-"})j"), u8(u8"i-İ")},
    // Absent, null or another value: exactly the default mappings.
    {"absent_upper", "tatil listesi", 0, J(R"j({"case": "upper"})j"), "TATIL LISTESI"},
    {"absent_lower", u8(u8"IŞIK İSTANBUL"), 0, J(R"j({"case": "lower"})j"),
     u8(u8"işik i\u0307stanbul")},
    {"null_title", "iz", 0, J(R"j({"case": "title", "case_locale": null})j"), "Iz"},
    {"other_locale_sentence", "iz", 0, J(R"j({"case": "sentence", "case_locale": "TR"})j"), "Iz"},
    {"other_locale_lower", u8(u8"İ"), 0, J(R"j({"case": "lower", "case_locale": "az-x"})j"),
     u8(u8"i\u0307")},
};
INSTANTIATE_TEST_SUITE_P(TurkishCase, NewName, ::testing::ValuesIn(kTurkishCase), label);

// The readings of the settings around the table rows.
const Row kReadings[] = {
    {"rules_empty_object", "a b.txt", 0, J("{}"), "a b.txt"},
    {"rules_false", "a b.txt", 0, J("false"), "a b.txt"},
    {"rules_zero", "a b.txt", 0, J("0"), "a b.txt"},
    {"rules_empty_text", "a b.txt", 0, J(R"j("")j"), "a b.txt"},
    {"rules_empty_list", "a b.txt", 0, J("[]"), "a b.txt"},
    {"mode_absent_is_find_replace", "abc", 0, J(R"j({"find": "b", "replace": "x"})j"), "axc"},
    {"replace_absent_deletes", "abc", 0, J(R"j({"find": "b"})j"), "ac"},
    {"plain_backslash_literal", "a.b", 0, J(R"j({"find": "a", "replace": "\\1"})j"), "_1.b"},
    {"find_null_no_search", "abc", 0, J(R"j({"find": null, "replace": null})j"), "abc"},
    {"find_zero_no_search", "abc", 0, J(R"j({"find": 0, "replace": 5})j"), "abc"},
    {"find_false_no_search", "abc", 0, J(R"j({"find": false})j"), "abc"},
    {"find_empty_list_no_search", "abc", 0, J(R"j({"find": [], "replace": []})j"), "abc"},
    {"find_empty_object_no_search", "abc", 0, J(R"j({"find": {}, "mode": "regex"})j"), "abc"},
    {"find_number_other_mode", "abc", 0, J(R"j({"find": 5, "mode": "template"})j"), "abc"},
    {"find_number_unknown_mode", "abc", 0, J(R"j({"find": 5, "mode": "x"})j"), "abc"},
    {"find_plain_is_case_sensitive", "aAa", 0, J(R"j({"find": "A", "replace": "-"})j"), "a-a"},
    {"find_plain_unicode", u8(u8"çaçb"), 0, J(R"j({"find": "ç", "replace": "c"})j"), "cacb"},
    {"regex_one", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": 1})j"), "-a-b--d-"},
    {"regex_list", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": [0]})j"), "-a-b--d-"},
    {"regex_object", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": {"a": 0}})j"),
     "-a-b--d-"},
    {"regex_fraction", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": 0.1})j"),
     "-a-b--d-"},
    {"regex_null", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": null})j"), "abxd"},
    {"regex_empty_text", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": ""})j"), "abxd"},
    {"regex_empty_list", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": []})j"), "abxd"},
    {"regex_empty_object", "abxd", 0, J(R"j({"find": "x*", "replace": "-", "regex": {}})j"),
     "abxd"},
    {"mode_regex_ignores_flag", "abxd", 0,
     J(R"j({"mode": "regex", "find": "x*", "replace": "-", "regex": false})j"), "-a-b--d-"},
    {"numbering_text", "a", 0, J(R"j({"numbering": "no"})j"), "001_a"},
    {"numbering_zero", "a", 0, J(R"j({"numbering": 0})j"), "a"},
    {"numbering_empty_object", "a", 0, J(R"j({"numbering": {}})j"), "a"},
    {"number_start_true", "a", 0, J(R"j({"numbering": 1, "number_start": true})j"), "001_a"},
    {"number_digits_true", "a", 0, J(R"j({"numbering": 1, "number_digits": true})j"), "1_a"},
    {"number_start_false_default", "a", 0, J(R"j({"numbering": 1, "number_start": false})j"),
     "001_a"},
    {"number_start_empty_text", "a", 0, J(R"j({"numbering": 1, "number_start": ""})j"), "001_a"},
    {"number_start_empty_list", "a", 0, J(R"j({"numbering": 1, "number_start": []})j"), "001_a"},
    {"number_start_empty_object", "a", 0, J(R"j({"numbering": 1, "number_start": {}})j"), "001_a"},
    {"number_start_plus_sign", "a", 0, J(R"j({"numbering": 1, "number_start": " +7\t"})j"),
     "007_a"},
    {"number_start_minus_zero", "a", 0, J(R"j({"numbering": 1, "number_start": "-0"})j"), "000_a"},
    {"number_start_unicode_space", "a", 0,
     J(R"j({"numbering": 1, "number_start": "\u00a0 12\u3000"})j"), "012_a"},
    {"number_start_truncated_up", "a", 0, J(R"j({"numbering": 1, "number_start": 2.9})j"), "002_a"},
    {"number_start_truncated_down", "a", 0, J(R"j({"numbering": 1, "number_start": -2.9})j"),
     "-02_a"},
    {"number_digits_fraction_to_one", "a", 0, J(R"j({"numbering": 1, "number_digits": 0.5})j"),
     "1_a"},
    {"number_digits_text_zero_to_one", "a", 0, J(R"j({"numbering": 1, "number_digits": "0"})j"),
     "1_a"},
    {"number_longer_than_width", "a", 1233, J(R"j({"numbering": 1})j"), "1234_a"},
    {"number_zero_width_three", "a", 0, J(R"j({"numbering": 1, "number_start": "0"})j"), "000_a"},
    {"number_most_negative", "a", 0,
     J(R"j({"numbering": 1, "number_start": "-9223372036854775808"})j"), "-9223372036854775808_a"},
    {"number_largest", "a", 7, J(R"j({"numbering": 1, "number_start": 9223372036854775800})j"),
     "9223372036854775807_a"},
    {"number_pos_null", "a", 0, J(R"j({"numbering": 1, "number_pos": null})j"), "a"},
    {"number_pos_case_sensitive", "a", 0, J(R"j({"numbering": 1, "number_pos": "Suffix"})j"), "a"},
    {"number_not_in_template_mode", "a", 0,
     J(R"j({"numbering": 1, "mode": "template", "template": "x"})j"), "x"},
    {"new_ext_empty_keeps", "a.b", 0, J(R"j({"new_ext": ""})j"), "a.b"},
    {"new_ext_spaces_keep", "a.b", 0, J(R"j({"new_ext": "  \t "})j"), "a.b"},
    {"new_ext_leading_dots_kept", "a.b", 0, J(R"j({"new_ext": "..zip"})j"), "a..zip"},
    {"new_ext_never_cleaned", "a.b", 0, J(R"j({"new_ext": "x:y. "})j"), "a.x:y."},
    {"new_ext_on_lone_dot", "name.", 0, J(R"j({"new_ext": "txt"})j"), "name.txt"},
    {"new_ext_unicode_spaces_trimmed", "a.b", 0, J(R"j({"new_ext": "\u2003png\u00a0"})j"), "a.png"},
    {"remove_null", "abc", 0, J(R"j({"remove_chars": null})j"), "abc"},
    {"remove_false", "abc", 0, J(R"j({"remove_chars": false})j"), "abc"},
    {"remove_zero", "abc", 0, J(R"j({"remove_chars": 0})j"), "abc"},
    {"remove_empty_list", "abc", 0, J(R"j({"remove_chars": []})j"), "abc"},
    {"remove_empty_object", "abc", 0, J(R"j({"remove_chars": {}})j"), "abc"},
    {"remove_unicode", u8(u8"çay ğ.txt"), 0, J(R"j({"remove_chars": "çğ"})j"), "ay.txt"},
    {"remove_combining_mark", u8(u8"e\u0301a"), 0, J(R"j({"remove_chars": "\u0301"})j"), "ea"},
    {"remove_not_from_additions", "xax", 0,
     J(R"j({"remove_chars": "x", "find": "a", "replace": "xx", "prefix": "x", "suffix": "x"})j"),
     "xxxx"},
    {"remove_before_replace", "abc", 0,
     J(R"j({"remove_chars": "b", "find": "ac", "replace": "z"})j"), "z"},
    {"remove_ext_untouched", "ab.ab", 0, J(R"j({"remove_chars": "b"})j"), "a.ab"},
    {"template_absent_is_name", "photo.jpg", 0, J(R"j({"mode": "template"})j"), "photo.jpg"},
    {"template_ignored_other_mode", "photo.jpg", 0, J(R"j({"template": null})j"), "photo.jpg"},
    {"template_ext_without_leading_dots", "a.b", 0,
     J(R"j({"mode": "template", "template": "{ext}", "new_ext": "..zip"})j"), "zip..zip"},
    {"template_stem_brings_ext", "x{ext}.txt", 0, J(R"j({"mode": "template"})j"), "xtxt.txt"},
    {"template_num_brings_nothing", "x.txt", 0,
     J(R"j({"mode": "template", "template": "{num}{name}", "number_start": -1, "number_digits": 1})j"),
     "-1x.txt"},
    {"template_title_whole_result", "ab.txt", 0,
     J(R"j({"mode": "template", "template": "x {name} {ext}", "case": "title"})j"), "X Ab Txt.txt"},
    {"prefix_integer", "a", 0, J(R"j({"prefix": 7, "suffix": -3})j"), "7a-3"},
    {"prefix_large_unsigned", "a", 0, J(R"j({"prefix": 18446744073709551615})j"),
     "18446744073709551615a"},
    {"prefix_null_is_nothing", "a", 0, J(R"j({"prefix": null, "suffix": null})j"), "a"},
    {"prefix_booleans", "a", 0, J(R"j({"prefix": true, "suffix": false})j"), "trueafalse"},
    {"prefix_fraction", "a", 0, J(R"j({"prefix": 2.5})j"), "2.5a"},
    {"prefix_list_as_json", "a", 0, J(R"j({"prefix": [1, "b"]})j"), "[1,_b_]a"},
    {"prefix_object_as_json", "a", 0, J(R"j({"suffix": {"k": 1}})j"), "a{_k__1}"},
    {"forbidden_all_nine", "<>:\"/\\|?*.txt", 0, J("null"), "_________.txt"},
    {"control_characters_stay",
     "a\x01\x7f"
     "b",
     0, J("null"),
     "a\x01\x7f"
     "b"},
    {"trim_spaces_and_dots_only", "\ta\t", 0, J(R"j({"prefix": " . ", "suffix": ". . "})j"),
     "\ta\t"},
    {"any_other_char_before_dot_starts_ext", " .a", 0, J("null"), "dosya.a"},
    {"no_break_space_stays", u8(u8"\u00a0a\u00a0.txt"), 0, J("null"), u8(u8"\u00a0a\u00a0.txt")},
    {"backslash_split", "a.b\\c", 0, J("null"), "a.b_c"},
    {"dot_after_separator", "x/.a.b", 0, J("null"), "x_.a.b"},
    {"dots_after_separator", "x.y/..a", 0, J("null"), "x.y_..a"},
    {"dot_ext_with_spaces", "a.b c", 0, J("null"), "a.b c"},
    {"regex_in_find_replace_mode", "a1b2", 0,
     J(R"j({"mode": "find_replace", "find": "\\d", "replace": "#", "regex": true})j"), "a#b#"},
    {"regex_sees_stem_after_removal", "a-1", 0,
     J(R"j({"mode": "regex", "find": "^a1$", "replace": "ok", "remove_chars": "-"})j"), "ok"},
};
// The settings above follow one idea of empty: null, false, 0, "", [] and {} switch a flag off,
// and anything else switches it on, even the text "no". Removal comes first and does not touch
// what is added later: "xax" without x is "a", replaced by "xx", and with prefix and suffix
// "xxxx". A prefix that is not text is written as JSON and then cleaned, so [1, "b"] gives
// "[1,_b_]". Numbers may reach the end of the range: 9223372036854775800 + 7 is the largest and
// still fits.
INSTANTIATE_TEST_SUITE_P(Readings, NewName, ::testing::ValuesIn(kReadings), label);

// Names from the file system need not be UTF-8: every stray byte is one character, kept as it is.
const Row kBytes[] = {
    {"upper_keeps_bad_byte", "caf\xe9.txt", 0, J(R"j({"case": "upper"})j"), "CAF\xe9.txt"},
    {"title_bad_byte_starts_word",
     "a\xff"
     "bc",
     0, J(R"j({"case": "title"})j"),
     "A\xff"
     "Bc"},
    {"removal_does_not_join_bytes", "\xc3x\xa9", 0,
     J(R"j({"remove_chars": "x", "case": "upper"})j"), "\xc3\xa9"},
    {"remove_bad_byte", "a\xffz\xfe", 0, json{{"remove_chars", "\xff"}}, "az\xfe"},
    {"find_bad_byte",
     "a\xff"
     "b",
     0, json{{"find", "\xff"}, {"replace", "-"}}, "a-b"},
    {"bad_byte_not_inside_char", u8(u8"é"), 0, json{{"find", "\xa9"}, {"replace", "-"}}, u8(u8"é")},
    {"regex_dot_on_bad_bytes", "\xc3\xff.txt", 0,
     J(R"j({"mode": "regex", "find": ".", "replace": "[\\g<0>]"})j"), "[\xc3][\xff].txt"},
    {"template_with_bad_bytes", "\xff.txt", 0,
     json{{"mode", "template"}, {"template", "\xfe{name}"}}, "\xfe\xff.txt"},
    {"nul_kept", std::string("a\0b.txt", 7), 0, J(R"j({"case": "upper"})j"),
     std::string("A\0B.txt", 7)},
    {"encoded_surrogate_bytes_kept",
     "\xed\xb2\x80"
     "a",
     0, J(R"j({"case": "upper"})j"),
     "\xed\xb2\x80"
     "A"},
};
// The literals above are split after a hex escape because the escape would otherwise swallow a
// following letter such as b. The name is decoded once, before the steps: taking the x out of
// "\xc3x\xa9" leaves two bytes that spell é, yet upper case does not change them into É. The
// search works on characters too, so "\xa9" is not found inside a real é. The row with a zero byte
// gives its length, since a plain literal would stop there.
INSTANTIATE_TEST_SUITE_P(Bytes, NewName, ::testing::ValuesIn(kBytes), label);

// The rules are kept as text, which lets the printer show them exactly as written and leaves
// parsing to the test body.
struct FailureRow {
  const char* label;
  std::string name;
  std::uint64_t index;
  const char* rules;
  // Any part of the message will do, so a row may check just the label of the setting, or the
  // rejected value as well.
  const char* message_part;
};

void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.label << ": " << row.rules;
}

class Failure : public ::testing::TestWithParam<FailureRow> {};

// A row passes through the catch block alone: a name that comes back is reported as a failure
// together with its text.
TEST_P(Failure, IsReportedWithItsReason) {
  const FailureRow& row = GetParam();
  try {
    // Parsing inside the try does not hide a typing error in a row: the JSON library throws its
    // own type, which the handler below does not catch, so the test fails.
    const std::string name = apply_rules(json(row.name), row.index, json::parse(row.rules));
    ADD_FAILURE() << "produced " << ::testing::PrintToString(name);
  } catch (const RulesError& e) {
    EXPECT_THAT(e.what(), HasSubstr(row.message_part));
  }
}

// Settings are checked even when they are not used: a bad start fails without numbering, and a
// replacement that names a missing group fails without a match. Messages quote the rejected value
// as JSON. The settings differ in what counts as empty: new_ext rejects null and [], while
// remove_chars takes both as nothing to remove. The limits are tested one step past the end, with
// 9223372036854775808 for the start and 4097 for the digits. Where two settings are bad, the
// expected text belongs to the one that is read first.
const FailureRow kFailures[] = {
    // The failure table, row by row.
    {"invalid_pattern", "photo.jpg", 0, R"j({"find": "(", "regex": true})j",
     "Geçersiz düzenli ifade: kapanmamış grup"},
    {"missing_group_without_match", "photo.jpg", 0,
     R"j({"find": "x", "replace": "\\1", "regex": true})j",
     "Geçersiz değiştirme metni: ifadede 1 numaralı grup yok"},
    {"invalid_escape", "photo.jpg", 0, R"j({"find": "x", "replace": "\\q", "regex": true})j",
     "Geçersiz değiştirme metni: geçersiz kaçış dizisi \\q"},
    {"start_not_number_numbering_absent", "photo.jpg", 1, R"j({"number_start": "x"})j",
     "“Başlangıç” bir tam sayı olmalı: \"x\""},
    {"start_fraction_text", "photo.jpg", 1, R"j({"number_start": "7.5", "numbering": true})j",
     "“Başlangıç” bir tam sayı olmalı: \"7.5\""},
    {"new_ext_null", "photo.jpg", 0, R"j({"new_ext": null})j", "“Yeni uzantı” bir metin olmalı"},
    {"remove_chars_number", "photo.jpg", 0, R"j({"remove_chars": 5})j",
     "“Silinecek karakterler” bir metin olmalı: 5"},
    {"replace_null", "photo.jpg", 0, R"j({"find": "photo", "replace": null})j",
     "“Yerine” bir metin olmalı: null"},
    {"template_null", "photo.jpg", 0, R"j({"mode": "template", "template": null})j",
     "“Ad şablonu” bir metin olmalı"},
    {"rules_list", "photo.jpg", 0, "[1]", "Yeniden adlandırma kuralları bir nesne olmalı"},
    // Around the table.
    {"rules_true", "a", 0, "true", "bir nesne olmalı"},
    {"rules_number", "a", 0, "2.5", "bir nesne olmalı"},
    {"rules_text", "a", 0, R"j("x")j", "bir nesne olmalı"},
    {"find_number", "a", 0, R"j({"find": 5})j", "“Aranan” bir metin olmalı: 5"},
    {"find_true_regex_mode", "a", 0, R"j({"find": true, "mode": "regex"})j", "“Aranan” bir metin"},
    {"find_list", "a", 0, R"j({"find": ["a"]})j", "“Aranan” bir metin"},
    {"replace_number", "a", 0, R"j({"find": "a", "replace": 1})j", "“Yerine” bir metin"},
    {"replace_number_regex", "a", 0, R"j({"find": "a", "replace": 1, "mode": "regex"})j",
     "“Yerine” bir metin"},
    {"start_in_template_mode", "a", 0, R"j({"mode": "template", "number_start": "x"})j",
     "“Başlangıç” bir tam sayı"},
    {"digits_in_other_mode", "a", 0, R"j({"mode": "x", "number_digits": "1e3"})j",
     "“Basamak” bir tam sayı olmalı: \"1e3\""},
    {"start_letters", "a", 0, R"j({"number_start": "12a"})j", "“Başlangıç” bir tam sayı"},
    {"start_only_spaces", "a", 0, R"j({"number_start": "   "})j", "“Başlangıç” bir tam sayı"},
    {"start_sign_only", "a", 0, R"j({"number_start": "-"})j", "“Başlangıç” bir tam sayı"},
    {"start_space_after_sign", "a", 0, R"j({"number_start": "- 5"})j", "“Başlangıç” bir tam sayı"},
    {"start_underscores", "a", 0, R"j({"number_start": "1_000"})j", "“Başlangıç” bir tam sayı"},
    {"start_other_script_digits", "a", 0, R"j({"number_start": "\u0663"})j",
     "“Başlangıç” bir tam sayı"},
    {"start_list", "a", 0, R"j({"number_start": [1]})j", "“Başlangıç” bir tam sayı olmalı: [1]"},
    {"start_object", "a", 0, R"j({"number_start": {"a": 1}})j", "“Başlangıç” bir tam sayı"},
    {"start_huge_float", "a", 0, R"j({"number_start": 1e300})j", "“Başlangıç” çok büyük"},
    {"start_huge_text", "a", 0,
     R"j({"number_start": "1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"})j",
     "“Başlangıç” çok büyük"},
    {"start_past_int64", "a", 0, R"j({"number_start": "9223372036854775808"})j",
     "“Başlangıç” çok büyük"},
    {"start_unsigned_past_int64", "a", 0, R"j({"number_start": 9223372036854775808})j",
     "“Başlangıç” çok büyük"},
    {"digits_huge", "a", 0, R"j({"number_digits": 1000000000})j", "“Basamak” en fazla 4096"},
    {"digits_huge_without_numbering", "a", 0, R"j({"number_digits": "4097"})j",
     "“Basamak” en fazla 4096"},
    {"number_overflows", "a", 1, R"j({"numbering": true, "number_start": 9223372036854775807})j",
     "Sıra numarası çok büyük"},
    {"number_overflows_in_template", "a", 1,
     R"j({"mode": "template", "template": "{num}", "number_start": 9223372036854775807})j",
     "Sıra numarası çok büyük"},
    {"new_ext_number", "a", 0, R"j({"new_ext": 5, "mode": "x"})j",
     "“Yeni uzantı” bir metin olmalı: 5"},
    {"new_ext_list_template_mode", "a", 0, R"j({"new_ext": [], "mode": "template"})j",
     "“Yeni uzantı” bir metin"},
    {"remove_chars_true", "a", 0, R"j({"remove_chars": true})j",
     "“Silinecek karakterler” bir metin"},
    {"remove_chars_fraction", "a", 0, R"j({"remove_chars": 0.5})j",
     "“Silinecek karakterler” bir metin"},
    {"remove_chars_list", "a", 0, R"j({"remove_chars": ["a"]})j",
     "“Silinecek karakterler” bir metin"},
    {"remove_chars_object", "a", 0, R"j({"remove_chars": {"a": 1}})j",
     "“Silinecek karakterler” bir metin"},
    {"template_number", "a", 0, R"j({"mode": "template", "template": 5})j",
     "“Ad şablonu” bir metin"},
    {"regex_too_complex_named_in_message", "a", 0, R"j({"mode": "regex", "find": "(?<n>a)"})j",
     "(konum 0)"},
    // Readings fail in the order of the table; pattern and template come after them all.
    {"order_find_before_start", "a", 0, R"j({"number_start": "x", "find": 5})j",
     "“Aranan” bir metin"},
    {"order_replace_before_start", "a", 0, R"j({"number_start": "x", "find": "a", "replace": 1})j",
     "“Yerine” bir metin"},
    {"order_start_before_digits", "a", 0, R"j({"number_digits": "x", "number_start": "y"})j",
     "“Başlangıç”"},
    {"order_digits_before_new_ext", "a", 0, R"j({"new_ext": null, "number_digits": "x"})j",
     "“Basamak”"},
    {"order_new_ext_before_remove", "a", 0, R"j({"remove_chars": 5, "new_ext": null})j",
     "“Yeni uzantı”"},
    {"order_remove_before_template", "a", 0,
     R"j({"mode": "template", "template": null, "remove_chars": 5})j", "“Silinecek karakterler”"},
    {"order_start_before_pattern", "a", 0, R"j({"find": "(", "regex": 1, "number_start": "x"})j",
     "“Başlangıç”"},
    {"order_pattern_before_template", "a", 0, R"j({"find": "(", "regex": 1, "replace": "\\q"})j",
     "Geçersiz düzenli ifade"},
};
// Must name the Failure fixture: its body expects the exception, while NewName would compare a
// result that these rows do not have.
INSTANTIATE_TEST_SUITE_P(Failures, Failure, ::testing::ValuesIn(kFailures), label);

// Rules reads its JSON later, at the first name: it is made from a JSON that outlives it, never
// from a temporary (a use after scope that would only show at run time).
static_assert(std::is_constructible_v<Rules, const json&>);
// A json that is not const binds to the same constructor; refusing temporaries must not shut it
// out.
static_assert(std::is_constructible_v<Rules, json&>);
// A temporary would bind to a const reference, so this holds just as long as the constructor for
// rvalues is ruled out explicitly.
static_assert(!std::is_constructible_v<Rules, json>,
              "Rules from a temporary JSON must not compile");
// A const temporary, such as the result of std::move on a const json, does not bind to json&&, so
// it needs its own check.
static_assert(!std::is_constructible_v<Rules, const json>);

TEST(Rules, NameMustBeText) {
  // The other kinds of JSON value, each paired with null rules, which are valid; the exception can
  // therefore come from the name alone.
  for (const json& name : {json(nullptr), json(5), json::array(), json::object(), json(true)}) {
    EXPECT_THROW(apply_rules(name, 0, json(nullptr)), RulesError) << name.dump();
  }
  try {
    apply_rules(json(5), 0, json::object());
  } catch (const RulesError& e) {
    // Fixes the beginning of the message and leaves open how it goes on.
    EXPECT_THAT(e.what(), StartsWith("Dosya adı bir metin olmalı"));
  }
}

TEST(Rules, BadSettingsReportedAtTheFirstNameAndEveryNameAfter) {
  const json rules = json::parse(R"j({"number_start": "x"})j");
  // The constructor must not throw here although number_start is bad.
  Rules compiled(rules);  // a batch without files: nothing is read, nothing fails
  EXPECT_THROW(compiled.apply("a", 0), RulesError);
  // A second call must fail as the first did. If the failed reading were taken as done, this name
  // would be computed from settings that were filled in halfway.
  EXPECT_THROW(compiled.apply("b", 1), RulesError);
}

// The pattern takes four digits as y and two more as group 2, and the replacement swaps them. In
// "foto202405" y is 2024 and group 2 is 05, so the stem becomes "foto05-2024", then "Foto05-2024"
// in title case, and last comes the number. Several names go through one object to show that
// nothing of one name is left over for the next.
TEST(Rules, OneCompiledRulesServesTheBatch) {
  const json rules = json::parse(
      R"j({"mode": "regex", "find": "(?P<y>\\d{4})(\\d\\d)", "replace": "\\2-\\g<y>", "numbering": 1,
          "number_pos": "suffix", "case": "title"})j");
  // Refers to the named json above, which must also outlive the object this one is moved into.
  Rules compiled(rules);
  EXPECT_EQ(compiled.apply("foto202405.jpg", 0), "Foto05-2024_001.jpg");
  EXPECT_EQ(compiled.apply("tatil 199912 X.png", 1), "Tatil 12-1999 X_002.png");
  // Moving after use must carry over whatever the first names prepared; the moved-from object is
  // not used again.
  Rules moved = std::move(compiled);
  // No digits to match here, so the stem is just title-cased, and index 2 gives 003.
  EXPECT_EQ(moved.apply("abc", 2), "Abc_003");
}

// The index itself can be too large: 2^64 - 1 is far outside the signed 64-bit range in which
// numbers are computed. The second call has no numbering and so must accept the same index, since
// nothing is computed from it.
TEST(Rules, IndexOverflowIsAFailure) {
  const json rules = json::parse(R"j({"numbering": true})j");
  EXPECT_THROW(apply_rules("a", std::numeric_limits<std::uint64_t>::max(), rules), RulesError);
  EXPECT_EQ(apply_rules("a", std::numeric_limits<std::uint64_t>::max(), json(nullptr)), "a");
}

TEST(Rules, WidestNumber) {
  // The widest number alone is exactly as long as a new name may be.
  const json alone = J(R"j({"numbering": true, "number_digits": 4096, "number_pos": "replace"})j");
  // 4 + 1 = 5, padded to 4096 places, is 4095 zeros and the digit. The bound is inclusive, so this
  // name must pass.
  EXPECT_EQ(apply_rules("a", 4, alone), std::string(4095, '0') + "5");
  const json rules = J(R"j({"numbering": true, "number_digits": 4096})j");
  // At the default position the stem is kept: 4096 digits, the underscore and the "a" make 4098
  // bytes, two over the bound.
  EXPECT_THAT([&] { apply_rules("a", 4, rules); },
              ::testing::ThrowsMessage<RulesError>(HasSubstr("Yeni ad çok uzun")));
}

// Rules whose result would grow far past any usable name stop at the bound on names, without
// building the long text, and name the row. The first three are blow-ups users reached through
// the preview (gigabytes of memory before).
struct LongRow {
  const char* label;
  std::string name;
  // Differs between rows so that the position in the message is seen to come from the call and not
  // from a constant.
  std::uint64_t index;
  json rules;
};

// Prints the label alone: the names and rules of this table run to megabytes and would drown the
// report.
void PrintTo(const LongRow& row, std::ostream* os) {
  *os << row.label;
}

class TooLongName : public ::testing::TestWithParam<LongRow> {};

// The message must open with the reason and hold the position as it was passed in, counted from
// zero, so that one row of a large batch can be found.
TEST_P(TooLongName, FailsNamingTheRow) {
  const LongRow& row = GetParam();
  try {
    const std::string name = apply_rules(json(row.name), row.index, row.rules);
    // Reports the size and not the name, which could be enormous if the bound failed to hold.
    ADD_FAILURE() << "produced " << name.size() << " bytes";
  } catch (const RulesError& e) {
    EXPECT_THAT(e.what(), StartsWith("Yeni ad çok uzun: "));
    EXPECT_THAT(e.what(), HasSubstr("(sıra " + std::to_string(row.index) + ")"));
  }
}

// Joins n copies of s. Reserving the full length first avoids repeated growth, as the tables ask
// for up to a million copies; n = 0 gives an empty text.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Sizes without the bound: 100,000 numbers of 4096 digits are about 410 MB, and a million copies
// of a 1024-byte stem about 1 GB, as is the regex row. Others lie just above 4096: 100 letters
// replaced by 50 each are 5000 bytes. In the upper case row 2000 bytes go in and each two-byte
// letter becomes three code points of two bytes, so 6000 come out; this is also only 3000
// characters, which shows that the bound counts bytes. The last row has no rules, so an old name
// that is too long fails as well.
const LongRow kTooLong[] = {
    {"template_of_wide_numbers",
     "a.txt",
     99,
     {{"mode", "template"}, {"template", repeat("{num}", 100000)}, {"number_digits", 4096}}},
    {"template_of_names",
     std::string(1024, 'n') + ".txt",
     0,
     {{"mode", "template"}, {"template", repeat("{name}", 1000000)}}},
    {"regex_group_repeated",
     std::string(1000, 'g'),
     7,
     {{"mode", "regex"}, {"find", "(.)"}, {"replace", repeat("\\1", 1000000)}}},
    {"template_of_extensions",
     "a." + std::string(200, 'e'),
     0,
     {{"mode", "template"}, {"template", repeat("{ext}", 100)}}},
    {"plain_replacement",
     std::string(100, 'a'),
     0,
     {{"find", "a"}, {"replace", std::string(50, 'b')}}},
    {"regex_replacement_literal",
     "ab",
     0,
     {{"mode", "regex"}, {"find", "b"}, {"replace", std::string(5000, 'l')}}},
    {"prefix", "a", 3, {{"prefix", std::string(5000, 'p')}}},
    {"template_without_placeholders",
     "a",
     2,
     {{"mode", "template"}, {"template", std::string(5000, 't')}}},
    {"new_ext", "a", 0, {{"new_ext", std::string(5000, 'e')}}},
    {"upper_case_triples", repeat("\xce\x90", 1000), 0, {{"case", "upper"}}},  // ΐ -> Ϊ́
    {"old_name_itself", std::string(5000, 'o'), 12, json(nullptr)},
};
// Uses the suite name Rules as a prefix; the full names still differ from the plain tests because
// the fixture's name follows it.
INSTANTIATE_TEST_SUITE_P(Rules, TooLongName, ::testing::ValuesIn(kTooLong), label);

TEST(Rules, LongInputsThatGiveShortNames) {
  // Long inputs are fine as long as what is built stays short.
  const std::string big(1 << 20, 'x');
  // A mebibyte of x is deleted down to an empty stem, which takes the fallback. The length of the
  // old name alone is therefore no reason to fail.
  EXPECT_EQ(apply_rules(big + ".txt", 0, json{{"find", "x"}, {"replace", ""}}), "dosya.txt");
  // A pattern of 30,000 letters must still compile; the one that is too large further down has
  // about a million.
  json shorter = {{"mode", "regex"}, {"find", big.substr(0, 30000)}, {"replace", "y"}};
  // 60,010 letters hold the pattern twice, so two y come out, and the ten letters left over stay
  // in front of the z.
  EXPECT_EQ(apply_rules(big.substr(0, 60010) + "z.txt", 0, shorter), "yyxxxxxxxxxxz.txt");
  // Long templates whose placeholders take nothing away; each name costs only its own result.
  const json exts = {{"mode", "template"}, {"template", repeat("{ext}", 100000)}};
  // Every a is removed, so the stem of "aa.x" is empty and 100,000 placeholders add nothing. What
  // remains is "<>", both forbidden, hence the two underscores before the extension.
  const json names = {{"mode", "template"},
                      {"template", "<" + repeat("{name}", 100000) + ">"},
                      {"remove_chars", "a"}};
  // One object per template serves all 100 names. Building them inside the loop would measure the
  // reading of the long template again and again, not the cost of a name.
  Rules ext_rules(exts), name_rules(names);
  for (std::uint64_t i = 0; i < 100; ++i) {
    // "a" has no extension, so each {ext} is empty and the whole result falls back to "dosya". The
    // fatal form stops at the first wrong name instead of reporting up to a hundred.
    ASSERT_EQ(ext_rules.apply("a", i), "dosya");
    ASSERT_EQ(name_rules.apply("aa.x", i), "__.x");
  }
  EXPECT_THROW(apply_rules("a.jpg", 0, exts), RulesError);  // 300,000 bytes of "jpg"
  // A pattern beyond the engine's size is a failure with a message.
  EXPECT_THAT(
      [&] {
        // The json is a temporary, which is fine here: it lives until the end of the full
        // expression, and apply_rules has finished by then.
        apply_rules("a", 0, json{{"mode", "regex"}, {"find", big}});
      },
      ::testing::ThrowsMessage<RulesError>(HasSubstr("ifade çok büyük")));
  // Builds 2000 bytes in which no pair forms a character: \xc3 opens a two-byte sequence, but what
  // follows is \xff or the end of the text.
  std::string bad;
  for (int i = 0; i < 1000; ++i) bad += "\xff\xc3";
  EXPECT_EQ(apply_rules(bad, 0, json::parse(R"j({"case": "title", "remove_chars": "\u00e7"})j")),
            bad);
}

TEST(Rules, CatastrophicPatternFailsInsteadOfHanging) {
  // The nested repetition can divide a run of a in exponentially many ways, and a backtracking
  // search tries them when the end does not match.
  json rules = {{"mode", "regex"}, {"find", "(a+)+$"}, {"replace", "x"}};
  try {
    // The "!" belongs to the stem, since the extension is ".txt", so $ can't hold after the run of
    // a and each way of dividing it fails. The name is also far over the bound on new names, yet
    // the message has to be the one about the pattern: the old name's length is not checked before
    // the search.
    apply_rules(std::string(100000, 'a') + "!.txt", 5, rules);
    // Reached if a name comes back at all, even a plausible one. A search that truly did not end
    // would show as a test that hangs.
    ADD_FAILURE() << "no failure";
  } catch (const RulesError& e) {
    EXPECT_THAT(e.what(), StartsWith("Düzenli ifade bu ad için"));
    // The position closes the message, and the full stop after the bracket is part of the text
    // that is checked.
    EXPECT_THAT(e.what(), HasSubstr("(sıra 5)."));
  }
}

}  // namespace
}  // namespace korvane::rules
