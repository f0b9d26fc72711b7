#include "text/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace korvane::text {
namespace {

// Expected values were worked out with Python 3.11's str methods, which implement the same
// default full case mappings (UCD 14+) without language tailoring.
struct CaseRow {
  const char* label;
  std::string input;
  std::string (*fn)(std::string_view);
  std::string expected;
};

std::string u8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

class CaseTable : public ::testing::TestWithParam<CaseRow> {};

TEST_P(CaseTable, MapsAsTheDescriptionSays) {
  const CaseRow& row = GetParam();
  EXPECT_EQ(row.fn(row.input), row.expected) << row.label;
}

const CaseRow kCaseRows[] = {
    // The case table of the rules, row by row.
    {"title_hello", "hELLO wORLD", title, "Hello World"},
    {"sentence_hello", "hELLO wORLD", sentence, "Hello world"},
    {"title_apostrophe_underscore_digit", "o'neil_x2y", title, "O'Neil_X2Y"},
    {"title_after_digit", "2nd PLACE", title, "2Nd Place"},
    {"title_after_combining_mark", u8(u8"e\u0301cole"), title, u8(u8"E\u0301Cole")},
    {"upper_sharp_s", u8(u8"straße"), upper, "STRASSE"},
    {"title_sharp_s_inside", u8(u8"straße"), title, u8(u8"Straße")},
    {"title_sharp_s_first", u8(u8"ßa"), title, "Ssa"},
    {"sentence_sharp_s_first", u8(u8"ßa"), sentence, "SSa"},
    {"title_dz_digraph", u8(u8"ǆemal"), title, u8(u8"ǅemal")},
    {"sentence_dz_digraph", u8(u8"ǆemal"), sentence, u8(u8"Ǆemal")},
    {"lower_dotted_capital_i", u8(u8"İSTANBUL"), lower, u8(u8"i\u0307stanbul")},
    {"title_dotted_capital_i", u8(u8"İSTANBUL"), title, u8(u8"İstanbul")},
    {"upper_dotless_i", u8(u8"ılık"), upper, "ILIK"},
    {"lower_final_sigma_word", u8(u8"ΟΔΟΣ"), lower, u8(u8"οδος")},
    {"lower_final_sigma_short", u8(u8"ΑΣ"), lower, u8(u8"ας")},
    {"sentence_sigma_judged_in_rest", u8(u8"ΑΣ"), sentence, u8(u8"Ασ")},
    // Around the table.
    {"lower_sigma_alone", u8(u8"Σ"), lower, u8(u8"σ")},
    {"lower_sigma_run", u8(u8"ΣΣΣ"), lower, u8(u8"σσς")},
    {"title_sigma_run", u8(u8"ΣΣΣ"), title, u8(u8"Σσς")},
    {"title_sigma_followed_through_apostrophe", u8(u8"ΑΣ'Α"), title, u8(u8"Ασ'Α")},
    {"lower_sigma_words", u8(u8"ΣΑΣ ΑΣ."), lower, u8(u8"σας ας.")},
    {"title_sigma_words", u8(u8"ΣΑΣ ΑΣ."), title, u8(u8"Σας Ας.")},
    {"title_sigma_before_combining_mark", u8(u8"aΣ\u0301"), title, u8(u8"Aς\u0301")},
    {"upper_ligature", u8(u8"ﬁx"), upper, "FIX"},
    {"title_ligature", u8(u8"ﬁx"), title, "Fix"},
    {"title_dz_forms", u8(u8"ǳ ǲ Ǳ"), title, u8(u8"ǲ ǲ ǲ")},
    {"upper_ypogegrammeni", u8(u8"ᾳ"), upper, u8(u8"ΑΙ")},
    {"title_ypogegrammeni", u8(u8"ᾳ ᾼ"), title, u8(u8"ᾼ ᾼ")},
    {"title_n_apostrophe", u8(u8"ŉ"), title, u8(u8"ʼN")},
    {"upper_j_caron", u8(u8"ǰ"), upper, u8(u8"J̌")},
    {"lower_no_turkish_tailoring", "I", lower, "i"},
    {"upper_no_turkish_tailoring", "i", upper, "I"},
    {"sentence_empty", "", sentence, ""},
    {"title_empty", "", title, ""},
    {"sentence_one_char", "a", sentence, "A"},
    {"sentence_sigma_first", u8(u8"σΑΣ"), sentence, u8(u8"Σας")},
    {"lower_mixed_scripts", u8(u8"ÇAĞRI Ünlü ĞŞ"), lower, u8(u8"çağri ünlü ğş")},
    {"upper_mixed_scripts", u8(u8"çağrı ünlü ğş"), upper, u8(u8"ÇAĞRI ÜNLÜ ĞŞ")},
    {"title_cyrillic", u8(u8"привет МИР"), title, u8(u8"Привет Мир")},
    {"title_cjk_uncased", u8(u8"東京abc"), title, u8(u8"東京Abc")},
    {"lower_nul_kept", std::string("A\0B", 3), lower, std::string("a\0b", 3)},
    // Undecodable bytes pass through every mapping and are not cased: the letter after one
    // starts a new word.
    {"lower_bad_bytes", "A\xff\xc3Z", lower, "a\xff\xc3z"},
    {"upper_bad_bytes", "a\xff\xc3z", upper, "A\xff\xc3Z"},
    {"title_bad_bytes_break_words",
     "aB\xff"
     "cD",
     title,
     "Ab\xff"
     "Cd"},
    {"title_bad_bytes_with_unicode", u8(u8"çA\xffΣ"), title, u8(u8"Ça\xffΣ")},
    {"sentence_bad_first_byte", "\xe2\x82XY", sentence, "\xe2\x82xy"},
    {"lower_truncated_sequence", u8(u8"É\xe2\x82"), lower, u8(u8"é\xe2\x82")},
    {"lower_encoded_surrogate_kept",
     "\xed\xb2\x80"
     "A",
     lower,
     "\xed\xb2\x80"
     "a"},
};

INSTANTIATE_TEST_SUITE_P(Text, CaseTable, ::testing::ValuesIn(kCaseRows),
                         [](const auto& info) { return std::string(info.param.label); });

struct CodecRow {
  const char* label;
  std::string bytes;
  std::u32string code_points;
};

class Codec : public ::testing::TestWithParam<CodecRow> {};

TEST_P(Codec, DecodesAndEncodesLosslessly) {
  const CodecRow& row = GetParam();
  EXPECT_EQ(decode(row.bytes), row.code_points);
  EXPECT_EQ(encode(row.code_points), row.bytes);
  EXPECT_EQ(length(row.bytes), row.code_points.size());
}

const CodecRow kCodecRows[] = {
    {"empty", "", U""},
    {"ascii", "abc", U"abc"},
    {"nul", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    {"two_byte", u8(u8"ç"), U"ç"},
    {"three_byte", u8(u8"€"), U"€"},
    {"four_byte", u8(u8"😀"), U"😀"},
    {"max_code_point", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
    {"lone_continuation", "\x80", U"\xDC80"},
    {"lone_ff", "a\xff", U"a\xDCFF"},
    {"truncated_three_byte",
     "\xe2\x82"
     "A",
     U"\xDCE2\xDC82"
     "A"},
    {"overlong_slash", "\xc0\xaf", U"\xDCC0\xDCAF"},
    {"overlong_three_byte", "\xe0\x80\xaf", U"\xDCE0\xDC80\xDCAF"},
    {"encoded_surrogate", "\xed\xa0\x80", U"\xDCED\xDCA0\xDC80"},
    {"above_max", "\xf4\x90\x80\x80", U"\xDCF4\xDC90\xDC80\xDC80"},
    {"bad_then_good", "\xf0\x90\x80\xe2\x82\xac", U"\xDCF0\xDC90\xDC80€"},
};

INSTANTIATE_TEST_SUITE_P(Text, Codec, ::testing::ValuesIn(kCodecRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Text, EncodeWritesReplacementForCodePointsWithoutByteForm) {
  EXPECT_EQ(encode(U"\xD800"), u8(u8"\uFFFD"));
  EXPECT_EQ(encode(std::u32string(1, char32_t{0x110000})), u8(u8"\uFFFD"));
}

TEST(Text, EveryByteStringRoundTrips) {
  // All two-byte strings, and three-byte strings over a lead/continuation-heavy alphabet.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string s{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(encode(decode(s)), s) << a << " " << b;
    }
  }
  const unsigned char alphabet[] = {0x41, 0x80, 0x9f, 0xa0, 0xbf, 0xc2, 0xdf,
                                    0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (unsigned char a : alphabet)
    for (unsigned char b : alphabet)
      for (unsigned char c : alphabet)
        for (unsigned char d : alphabet) {
          const std::string s{char(a), char(b), char(c), char(d)};
          ASSERT_EQ(encode(decode(s)), s);
          ASSERT_EQ(lower(s).size() >= 1, true);
        }
}

// ICU's whole-text mappings, as the reference for the per-character tables.
std::string icu_map(const std::string& s, bool to_upper) {
  std::u16string src;
  for (char32_t c : decode(s)) {
    if (c < 0x10000) {
      src.push_back(static_cast<char16_t>(c));
    } else {
      src.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      src.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  std::u16string dest(src.size() * 3 + 8, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  const auto* in = reinterpret_cast<const UChar*>(src.data());
  auto* out = reinterpret_cast<UChar*>(dest.data());
  const auto cap = static_cast<int32_t>(dest.size());
  const auto len = static_cast<int32_t>(src.size());
  const int32_t n = to_upper ? u_strToUpper(out, cap, in, len, "", &err)
                             : u_strToLower(out, cap, in, len, "", &err);
  EXPECT_TRUE(U_SUCCESS(err));
  std::u32string cps;
  const auto units = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = dest[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units)
      c = 0x10000 + ((c - 0xD800) << 10) + (dest[++i] - 0xDC00);
    cps.push_back(c);
  }
  return encode(cps);
}

// The per-character tables and the Final_Sigma test agree with ICU's mapping of whole texts, for
// every code point alone and in the contexts that decide a sigma.
TEST(Text, LowerAndUpperAgreeWithIcuForEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c >= 0x40000 && c % 251 != 0 && (c < 0xE0000 || c >= 0xF0000)) continue;
    const std::string ch = encode(std::u32string(1, c));
    ASSERT_EQ(lower(ch), icu_map(ch, false)) << std::hex << unsigned(c);
    ASSERT_EQ(upper(ch), icu_map(ch, true)) << std::hex << unsigned(c);
    // The sigma contexts for every character that can decide one, and a sample of the rest.
    const auto u = static_cast<UChar32>(c);
    if (!u_hasBinaryProperty(u, UCHAR_CASED) && !u_hasBinaryProperty(u, UCHAR_CASE_IGNORABLE) &&
        c % 16 != 0)
      continue;
    for (const std::string& t : {u8(u8"AΣ") + ch, u8(u8"AΣ") + ch + "b", ch + u8(u8"Σ"),
                                 "A" + ch + u8(u8"Σ"), "A" + ch + u8(u8"Σ") + "b"}) {
      ASSERT_EQ(lower(t), icu_map(t, false)) << std::hex << unsigned(c);
    }
  }
}

// For every code point the title mapping of a lower-case position must agree with the whole-text
// lower mapping (ICU's), Final_Sigma included: "A" + c puts c in such a position, and "AΣ" + c
// (+ "b") puts Σ there with c deciding whether it ends a word.
TEST(Text, TitleLowerPositionsAgreeWithLowerForEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Planes 4 to 13 and the private-use planes hold no cased character; a sample suffices.
    if (c >= 0x40000 && c % 251 != 0 && (c < 0xE0000 || c >= 0xF0000)) continue;
    const std::string ch = encode(std::u32string(1, c));
    const std::string a = "A" + ch;
    ASSERT_EQ(title(a), "A" + lower(a).substr(1)) << std::hex << unsigned(c);
    if (c >= 0x80 && c % 3 != 0 && c > 0x3000 && c < 0xE0000) continue;  // keep the run short
    const std::string sigma = u8(u8"AΣ") + ch + "b";
    // Only the sigma is compared here: the "b" may itself be a title-case position.
    ASSERT_EQ(title(sigma).substr(0, 3), "A" + lower(sigma).substr(1, 2))
        << std::hex << unsigned(c);
    const std::string end = u8(u8"AΣ") + ch;
    ASSERT_EQ(title(end), "A" + lower(end).substr(1)) << std::hex << unsigned(c);
  }
}

// The Turkish mappings go through ICU as whole texts: bytes that do not decode come back as
// they were, and in title case a lowered position takes what the Turkish lower-casing of the whole
// text gives there.
TEST(Text, TurkishMappingsKeepUndecodableBytes) {
  const std::string s = "i\xFFI";
  EXPECT_EQ(upper(s, CaseLocale::turkish), u8(u8"İ") + "\xFFI");
  EXPECT_EQ(lower(s, CaseLocale::turkish), "i\xFF" + u8(u8"ı"));
  EXPECT_EQ(title("\xFFi\xC3", CaseLocale::turkish), "\xFF" + u8(u8"İ") + "\xC3");
  EXPECT_EQ(sentence("\xFFI", CaseLocale::turkish), "\xFF" + u8(u8"ı"));
}

TEST(Text, TurkishTitleLowerPositionsAgreeWithTurkishLower) {
  for (char32_t c = 0x20; c < 0x30000; c += (c < 0x3000 ? 1 : 7)) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string a = "A" + encode(std::u32string(1, c));
    ASSERT_EQ(title(a, CaseLocale::turkish), "A" + lower(a, CaseLocale::turkish).substr(1))
        << std::hex << unsigned(c);
  }
  EXPECT_EQ(title(u8(u8"aIİ ıi"), CaseLocale::turkish), u8(u8"Aıi Ii"));
}

TEST(Text, LowerKeyIsLower) {
  EXPECT_EQ(lower_key(u8(u8"İSTANBUL.TXT")), u8(u8"i\u0307stanbul.txt"));
  EXPECT_EQ(lower_key("ABC"), "abc");
  EXPECT_EQ(lower_key(std::string(1 << 20, 'Q')), std::string(1 << 20, 'q'));
}

TEST(Text, LongTextsMapWhole) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += u8(u8"ΣΑΣ ");
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += u8(u8"σας ");
  EXPECT_EQ(lower(big), expected);
  std::string expected_title;
  for (int i = 0; i < 100000; ++i) expected_title += u8(u8"Σας ");
  EXPECT_EQ(title(big), expected_title);
  EXPECT_EQ(length(big), 400000u);
}

}  // namespace
}  // namespace korvane::text
