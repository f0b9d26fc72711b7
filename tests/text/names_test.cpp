#include "text/names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane::text {
namespace {

using namespace std::string_literals;

// WTF-8 <-> UTF-16, the form of Windows names. Every sequence of 16-bit units has one WTF-8 form
// and comes back from it unchanged.
struct Wtf8Row {
  const char* label;
  std::u16string utf16;
  std::string wtf8;
};

const Wtf8Row kWtf8Rows[] = {
    {"empty", u"", ""},
    {"ascii", u"a.txt", "a.txt"},
    {"turkish", u"\u015f\u0131k", "\xc5\x9f\xc4\xb1k"},
    {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    {"lone_high", u"a\xD800z", "a\xed\xa0\x80z"},
    {"lone_low", u"\xDC80", "\xed\xb2\x80"},
    {"low_then_high", u"\xDC00\xD800", "\xed\xb0\x80\xed\xa0\x80"},
    {"high_at_end_after_pair", u"\U00010000\xDBFF", "\xf0\x90\x80\x80\xed\xaf\xbf"},
    {"nul_inside", u"a\0b"s, "a\0b"s},
};

class Wtf8Table : public ::testing::TestWithParam<Wtf8Row> {};

TEST_P(Wtf8Table, RoundTripsBothWays) {
  const Wtf8Row& row = GetParam();
  EXPECT_EQ(utf16_to_wtf8(row.utf16), row.wtf8) << row.label;
  EXPECT_EQ(wtf8_to_utf16(row.wtf8), std::optional(row.utf16)) << row.label;
}

INSTANTIATE_TEST_SUITE_P(Names, Wtf8Table, ::testing::ValuesIn(kWtf8Rows));

// Byte strings that no Windows name has as its WTF-8 form: they name no file, and are never
// turned into a neighbouring name by substituting U+FFFD.
TEST(Wtf8, RefusesWhatNamesNoFile) {
  const std::string cases[] = {
      "\xff",                      // a byte that starts nothing
      "a\x80",                     // a stray continuation
      "\xc3",                      // a sequence cut short
      "\xc0\xaf",                  // overlong
      "\xf4\x90\x80\x80",          // above U+10FFFF
      "\xed\xa0\x80\xed\xb0\x80",  // a pair written as two surrogates (U+10000 is F0 90 80 80)
      "\xed\xa0",                  // a surrogate cut short
  };
  for (const std::string& s : cases)
    EXPECT_EQ(wtf8_to_utf16(s), std::nullopt) << testing::PrintToString(s);
}

// The form of a name as UTF-16 units (how JSON carries it) and back, in both name forms.
struct UnitsRow {
  const char* label;
  NameForm form;
  std::string name;
  std::u16string units;
};

const UnitsRow kUnitsRows[] = {
    {"bytes_utf8", NameForm::bytes, "\xc3\xa7.txt", u"\u00e7.txt"},
    {"bytes_latin1_byte", NameForm::bytes, "caf\xe9", u"caf\xDCE9"},
    {"bytes_surrogate_bytes_are_bytes", NameForm::bytes, "\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},
    {"bytes_cut_sequence", NameForm::bytes, "\xe2\x82", u"\xDCE2\xDC82"},
    {"wtf8_utf8", NameForm::wtf8, "\xc3\xa7.txt", u"\u00e7.txt"},
    {"wtf8_lone_high", NameForm::wtf8, "x\xed\xa0\x80", u"x\xD800"},
    {"wtf8_lone_low_in_escape_range", NameForm::wtf8, "\xed\xb2\x80", u"\xDC80"},
    {"wtf8_pair", NameForm::wtf8, "\xf0\x9f\x98\x80", u"\U0001F600"},
};

class UnitsTable : public ::testing::TestWithParam<UnitsRow> {};

TEST_P(UnitsTable, MapsAndComesBack) {
  const UnitsRow& row = GetParam();
  EXPECT_EQ(name_to_utf16(row.name, row.form), row.units) << row.label;
  EXPECT_EQ(name_from_utf16(row.units, row.form), std::optional(row.name)) << row.label;
}

INSTANTIATE_TEST_SUITE_P(Names, UnitsTable, ::testing::ValuesIn(kUnitsRows));

// In the bytes form only U+DC80..U+DCFF stand for bytes; any other lone surrogate is no POSIX
// name. In the wtf8 form every lone surrogate is part of a name.
TEST(NameUnits, LoneSurrogatesOutsideTheByteRange) {
  EXPECT_EQ(name_from_utf16(u"\xD800", NameForm::bytes), std::nullopt);
  EXPECT_EQ(name_from_utf16(u"\xDC7F", NameForm::bytes), std::nullopt);
  EXPECT_EQ(name_from_utf16(u"\xDD00", NameForm::bytes), std::nullopt);
  EXPECT_EQ(name_from_utf16(u"\xD800", NameForm::wtf8), std::optional("\xed\xa0\x80"s));
}

// Every byte string survives the bytes form: all 256 single bytes and every pair of bytes.
TEST(NameUnits, EveryShortByteStringRoundTripsInTheBytesForm) {
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string s(1, static_cast<char>(a));
      if (b >= 0) s += static_cast<char>(b);
      ASSERT_EQ(name_from_utf16(name_to_utf16(s, NameForm::bytes), NameForm::bytes),
                std::optional(s))
          << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace korvane::text
