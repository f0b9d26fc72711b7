// The find-and-replace dialect on its own: pattern constructs, replacement templates, empty
// matches and the bound on matching work. Expected values were worked out with Python 3.11's
// re.sub, whose dialect this is; names with undecodable bytes were compared as Python sees them
// (each such byte one character).
#include "rules/regex_dialect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "rules/internal.hpp"
#include "rules/rules.hpp"

namespace korvane::rules::detail {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string sub(const std::string& pattern, const std::string& replacement,
                const std::string& subject) {
  Regex regex(to_work(pattern), to_work(replacement));
  return from_work(regex.substitute(to_work(subject)));
}

std::string error_of(const std::string& pattern, const std::string& replacement) {
  try {
    Regex regex(to_work(pattern), to_work(replacement));
  } catch (const RulesError& e) {
    return e.what();
  }
  return "";
}

struct SubRow {
  std::string pattern;
  std::string replacement;
  std::string subject;
  std::string expected;
};

void PrintTo(const SubRow& row, std::ostream* os) {
  *os << "re.sub(" << ::testing::PrintToString(row.pattern) << ", "
      << ::testing::PrintToString(row.replacement) << ", " << ::testing::PrintToString(row.subject)
      << ")";
}

class Substitution : public ::testing::TestWithParam<SubRow> {};

TEST_P(Substitution, AgreesWithTheDialect) {
  const SubRow& row = GetParam();
  EXPECT_EQ(sub(row.pattern, row.replacement, row.subject), row.expected);
}

const SubRow kSubRows[] = {
    {"x*"s, "-"s, "abxd"s, "-a-b--d-"s},
    {"\\Z"s, "!"s, "ab\x0a"s, "ab\x0a!"s},
    {"$"s, "!"s, "ab\x0a"s, "ab!\x0a!"s},
    {"\\A"s, "!"s, "ab"s, "!ab"s},
    {"(?m)^"s, ">"s,
     "a\x0a"
     "b\x0a"s,
     ">a\x0a>b\x0a>"s},
    {"(?m)$"s, "<"s,
     "a\x0a"
     "b\x0a"s,
     "a<\x0a"
     "b<\x0a<"s},
    {"^"s, ">"s,
     "a\x0a"
     "b"s,
     ">a\x0a"
     "b"s},
    {"\\u00e9"s, "E"s, "caf\xc3\xa9"s, "cafE"s},
    {"\\U0001F600"s, "x"s,
     "a\xf0\x9f\x98\x80"
     "b"s,
     "axb"s},
    {"\\N{LATIN SMALL LETTER E WITH ACUTE}"s, "E"s, "caf\xc3\xa9"s, "cafE"s},
    {"\\N{latin small letter e with acute}"s, "E"s, "caf\xc3\xa9"s, "cafE"s},
    {"\\x41"s, "b"s, "xAx"s, "xbx"s},
    {"\\101"s, "b"s, "xAx"s, "xbx"s},
    {"\\0"s, "0"s,
     "a\x00"
     "b"s,
     "a0b"s},
    {"\\07"s, "7"s,
     "a\x07"
     "b"s,
     "a7b"s},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10"s, "<\\10>"s, "abcdefghijj"s, "<j>"s},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\1"s, "<\\1>"s, "abcdefghija"s, "<a>"s},
    {"(?i:A)b"s, "-"s, "ab Ab aB AB"s, "- - aB AB"s},
    {"(?i)ab"s, "-"s, "ab Ab aB AB"s, "- - - -"s},
    {"(?i)\xc3\xa7"s, "-"s, "\xc3\xa7\xc3\x87"s, "--"s},
    {"(?i)(?-i:a)b"s, "-"s, "aB AB"s, "- AB"s},
    {"(?s)a.b"s, "-"s,
     "a\x0a"
     "b"s,
     "-"s},
    {"a.b"s, "-"s,
     "a\x0a"
     "b axb"s,
     "a\x0a"
     "b -"s},
    {"(?x) a b # yorum\x0a c"s, "-"s, "abc a b c"s, "- a b c"s},
    {"(?x)a\\ b"s, "-"s, "a b ab"s, "- ab"s},
    {"(?x)[ ]"s, "-"s, "a b"s, "a-b"s},
    {"(?x:a b)c d"s, "-"s, "abc d abcd"s, "- abcd"s},
    {"(?a)\\w+"s, "-"s,
     "\xc3\xa7"
     "ay x1"s,
     "\xc3\xa7- -"s},
    {"\\w+"s, "-"s,
     "\xc3\xa7"
     "ay \xc4\x9f\xc4\xb1\xc5\x9f x1"s,
     "- - -"s},
    {"\\d"s, "-"s, "1\xd9\xa3x"s, "--x"s},
    {"(?a)\\d"s, "-"s, "1\xd9\xa3x"s, "-\xd9\xa3x"s},
    {"(?a:\\d)\\d"s, "-"s, "1\xd9\xa3 11"s, "- -"s},
    {"\\s"s, "-"s,
     "a\x1c"
     "b c\xc2\xa0"
     "d\xe3\x80\x80"
     "e"s,
     "a-b-c-d-e"s},
    {"(?a)\\s"s, "-"s,
     "a\x1c"
     "b c\xc2\xa0"
     "d"s,
     "a\x1c"
     "b-c\xc2\xa0"
     "d"s},
    {"\\S+"s, "-"s,
     "ab\x1c"
     "cd"s,
     "-\x1c-"s},
    {"[\\s]"s, "-"s,
     "a\x1c"
     "b"s,
     "a-b"s},
    {"[^\\S]"s, "-"s,
     "a\x1c"
     "b c"s,
     "a-b-c"s},
    {"(?a)[\\W]"s, "-"s, "a\xc3\xa7_"s, "a-_"s},
    {"(?a)[^\\w]"s, "-"s, "a\xc3\xa7_"s, "a-_"s},
    {"(?a)[\\D]"s, "-"s, "1\xd9\xa3"s, "1-"s},
    {"\\b"s, "-"s, "ab cd"s, "-ab- -cd-"s},
    {"\\B"s, "-"s, "abc"s, "a-b-c"s},
    {"\\B"s, "-"s, ""s, ""s},  // never in an empty text, unlike PCRE2's \B
    {"(?a)\\B"s, "-"s, ""s, ""s},
    {"\\B|x*"s, "-"s, ""s, "-"s},
    {"(?=\\B)"s, "-"s, ""s, ""s},
    {"\\B"s, "-"s, " "s, "- -"s},
    {"(?:(?(1)a|b)()){2}"s, "-"s, "ba bb"s, "- bb"s},   // an exact count is not refused
    {"(?:(?(2)a)(x)|(y))+"s, "-"s, "yxaxy"s, "--a-"s},  // the item never matches an empty text
    {"(?:b*|a|b)*"s, "<\\g<0>>"s, "aba"s, "<><ab><><a><>"s},  // open-ended, no references
    {"(?:(a)|b\\1)+"s, "<\\1>"s, "aba"s, "<a>"s},
    // Faults of PCRE2 10.42 that the translation or the options keep away.
    {"()*+x|a\\1"s, "<\\g<0>>"s, "a"s, "a"s},   // a group of ()*+ kept after its branch failed
    {"(?>\\S+?)(?!b)"s, "-"s, "xbx"s, "x--"s},  // the JIT's start-of-match shortcuts
    {"(1|)b*1"s, "-"s, "1"s, "-"s},
    {"(?:|^b){0}?"s, "-"s, ".Bx"s, "-.-B-x-"s},  // X{0} taken for anchored
    {"(a){0}(?(1)x|y)"s, "-"s, "xy"s, "x-"s},
    {"(?a)\\b"s, "-"s, "\xc3\xa7x"s, "\xc3\xa7-x-"s},
    {"\\b"s, "-"s, "\xc3\xa7x"s, "-\xc3\xa7x-"s},
    {"(?a)\\B"s, "-"s, "\xc3\xa7x"s, "-\xc3\xa7x"s},
    {"a{,2}"s, "-"s, "aaa"s, "---"s},
    {"a{2,}"s, "-"s, "a aa aaa"s, "a - -"s},
    {"a{2}"s, "-"s, "aaaaa"s, "--a"s},
    {"x{}"s, "-"s, "x{}"s, "-"s},
    {"a{1,2"s, "-"s, "a{1,2"s, "-"s},
    {"a{,}"s, "-"s, "aaa b"s, "-- -b-"s},
    {"a{x}"s, "-"s, "a{x}"s, "-"s},
    {"(?P<n>a)(?P=n)"s, "-"s, "aa a"s, "- a"s},
    {"(?P<\xc4\x9f>a)"s, "[\\g<\xc4\x9f>]"s, "xa"s, "x[a]"s},
    {"(a)?(?(1)b|c)"s, "-"s, "ab c b"s, "- - b"s},
    {"(?P<q>')?x(?(q)')"s, "-"s, "'x' x"s, "- -"s},
    {"(?>a+)b"s, "-"s, "aab"s, "-"s},
    {"a++b"s, "-"s, "aab"s, "-"s},
    {"a*+a"s, "-"s, "aaa"s, "aaa"s},
    {"a?+a"s, "-"s, "aa"s, "-"s},
    {"a{1,3}+a"s, "-"s, "aaaa"s, "-"s},
    {"a*?b"s, "-"s, "aab"s, "-"s},
    {"a??"s, "-"s, "aa"s, "-----"s},
    {"a{1,2}?"s, "-"s, "aaa"s, "---"s},
    {"(?<=a)b"s, "-"s, "ab cb"s, "a- cb"s},
    {"(?<!a)b"s, "-"s, "ab cb"s, "ab c-"s},
    {"a(?=b)"s, "-"s, "ab ac"s, "-b ac"s},
    {"a(?!b)"s, "-"s, "ab ac"s, "ab -c"s},
    {"(?#yorum)a"s, "-"s, "ba"s, "b-"s},
    {"a(?#yorum)*"s, "-"s, "aaa"s, "--"s},
    {"[]a]"s, "-"s, "]ab"s, "--b"s},
    {"[^]a]"s, "-"s, "]ab"s, "]a-"s},
    {"[a-]"s, "-"s, "a-b"s, "--b"s},
    {"[\\d-]"s, "-"s, "1-a"s, "--a"s},
    {"[\\b]"s, "-"s,
     "a\x08"
     "b"s,
     "a-b"s},
    {"[[:alpha:]]"s, "-"s, "a[:]"s, "a[-"s},
    {"\\."s, "-"s, "a.b"s, "a-b"s},
    {"\\\xc3\xa9"s, "-"s,
     "a\xc3\xa9"
     "b"s,
     "a-b"s},
    {"\\-\\#\\ "s, "_"s, "-# x"s, "_x"s},
    {"a|"s, "-"s, "ab"s, "--b-"s},
    {"(?:)"s, "-"s, "ab"s, "-a-b-"s},
    {"|b"s, "-"s, "ab"s, "-a---"s},
    {"(a)|b"s, "[\\1]"s, "ab"s, "[a][]"s},
    {"(a)(x)?"s, "[\\2]"s, "ab"s, "[]b"s},
    {"\\t\\n\\r\\f\\v\\a"s, "-"s, "\x09\x0a\x0d\x0c\x0b\x07"s, "-"s},
    {"[\\t\\n\\v]"s, "-"s, "\x09\x0a\x0b"s, "---"s},
    {"\\v"s, "-"s, "\x0b\x0a\xc2\x85"s, "-\x0a\xc2\x85"s},
    {"[\\x41-\\x43]"s, "-"s, "ABCD"s, "---D"s},
    {"[\\u00e0-\\u00e9]"s, "-"s, "\xc3\xa0\xc3\xa9\xc3\xaa"s, "--\xc3\xaa"s},
    {"[\\N{DIGIT ONE}-\\N{DIGIT THREE}]"s, "-"s, "1234"s, "---4"s},
    {"[\\0-\\07]"s, "-"s, "\x00\x07\x08"s, "--\x08"s},
    {"[\\101]"s, "-"s, "AB"s, "-B"s},
    {"."s, "-"s,
     "a\xff"
     "b"s,
     "---"s},
    {"\\w"s, "-"s,
     "a\xff"
     "b"s,
     "-\xff-"s},
    {"[^a]"s, "-"s, "a\xff"s, "a-"s},
    {"\\udcff"s, "X"s,
     "a\xff"
     "b"s,
     "aXb"s},
    {"\xff"s, "X"s,
     "a\xff"
     "b"s,
     "aXb"s},
    {"\\W"s, "-"s, "a\xff"s, "a-"s},
    {"(\\d+)-(\\d+)-(\\d+)"s, "\\3.\\2.\\1"s, "17-05-21 x"s, "21.05.17 x"s},
    {"(?P<n>\\d+)"s, "[\\g<n>]"s, "a1b22"s, "a[1]b[22]"s},
    {"(\\d)"s, "\\g<1>0"s, "a1"s, "a10"s},
    {"(x)?a"s, "[\\1]"s, "abc"s, "[]bc"s},
    {"\\."s, "\\."s, "a.b"s, "a\\.b"s},
    {"b"s, "\\g<0>\\g<0>"s, "abc"s, "abbc"s},
    {"b"s, "\\0"s, "abc"s,
     "a\x00"
     "c"s},
    {"b"s, "\\07\\101\\377"s, "abc"s,
     "a\x07"
     "A\xc3\xbf"
     "c"s},
    {"b"s, "\\n\\t\\\\"s, "abc"s, "a\x0a\x09\\c"s},
    {"b"s, "\\\xc3\xa9\\-"s, "abc"s, "a\\\xc3\xa9\\-c"s},
    {"b"s, "\\a\\b\\f\\r\\v"s, "abc"s,
     "a\x07\x08\x0c\x0d\x0b"
     "c"s},
    {"(b)"s, "\\1\\0"s, "abc"s,
     "ab\x00"
     "c"s},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"s, "\\10\\1"s, "abcdefghij"s, "ja"s},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"s, "\\100"s, "abcdefghij"s, "@"s},
    {"\\u0130"s, "x"s, "\xc4\xb0i"s, "xi"s},
};

INSTANTIATE_TEST_SUITE_P(Dialect, Substitution, ::testing::ValuesIn(kSubRows));

// Patterns outside the dialect, each for its own reason: misplaced or unknown flags, escapes of
// other dialects, bad repeats, classes, ranges, group references and names, unbalanced groups.
class InvalidPattern : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidPattern, IsRejectedWithAPosition) {
  const std::string message = error_of(GetParam(), "");
  EXPECT_THAT(message, StartsWith("Geçersiz düzenli ifade: "));
  EXPECT_THAT(message, HasSubstr("(konum "));
}

const std::string kInvalidPatterns[] = {
    "a|(?i)b",
    "(?i:a)(?m)",
    "(?-i)a",
    "(?i-i:x)",
    "(?-a:x)",
    "a{3,2}",
    "\\8",
    "[\\8]",
    "[\\A]",
    "\\z",
    "(?<n>a)",
    "(?P<1a>x)",
    "(a)\\2",
    "(a\\1)",
    "(?(1)a|b)",
    "(a)(?(1)a|b|c)",
    "(?(2)a)(b)",
    "(?(x)a)",
    "(?(0)a)",
    "^*",
    "a**",
    "\\b+",
    "$?",
    "[]",
    "[z-a]",
    "[\\d-z]",
    "[a-\\d]",
    "\\x4",
    "\\x{41}",
    "\\u00e",
    "\\U00110000",
    "\\N{nope}",
    "\\N",
    "\\N{}",
    "\\N{LATIN",
    "\\400",
    "\\777",
    "[\\400]",
    "(?P>n)",
    "(?L)a",
    "\\q",
    "\\p{L}",
    "\\P{L}",
    "\\G",
    "\\K",
    "\\R",
    "\\X",
    "\\h",
    "\\H",
    "\\Q",
    "\\E",
    "\\e",
    "\\c",
    "\\g<1>",
    "\\k<n>",
    "\\C",
    "(",
    "(a",
    "a)",
    ")",
    "[abc",
    "(?",
    "(?P<a>x)(?P<a>y)",
    "(?P=x)",
    "(?P<a>x(?P=a))",
    "(?au)x",
    "(?a)(?u)x",
    "*a",
    "+",
    "?",
    "{1}",
    "a{1}{2}",
    "a*{2}",
    "(?i",
    "(?i-",
    "(?i-:x)",
    "(?iq)",
    "(?i)(?#x",
    "(?#x",
    "\\",
    "a\\",
    "(?P<>x)",
    "(?P<a",
    "(?P=a",
    "(?Px)",
    "(?<x)",
    "(?q)",
    "(?-)",
    "(?(1",
    "(?i:a)b(?s)c",
    "(?x)a(?i)",
    "a(?i)",
    "(?:(?i))",
    "(?i)|(?m)",
    "[\\q]",
    "[\\9]",
    "\\99",
    "(?-i:a",
    "(?i:(?a-i:x)",
    "(?<=a+)b",
    "(?t)a",
    "a{65536}",
    "(?P<a b>x)",
};

INSTANTIATE_TEST_SUITE_P(Dialect, InvalidPattern, ::testing::ValuesIn(kInvalidPatterns));

struct PositionRow {
  std::string pattern;
  std::string message_part;
};

class ErrorPosition : public ::testing::TestWithParam<PositionRow> {};

TEST_P(ErrorPosition, NamesWhatAndWhere) {
  EXPECT_THAT(error_of(GetParam().pattern, ""), HasSubstr(GetParam().message_part));
}

const PositionRow kPositionRows[] = {
    {"(", "kapanmamış grup: ')' eksik (konum 0)"},
    {"ab)", "eşi olmayan kapama parantezi (konum 2)"},
    {"a**", "art arda iki tekrar (konum 2)"},
    {"*a", "tekrarlanacak bir şey yok (konum 0)"},
    {"ab\\q", "geçersiz kaçış dizisi \\q (konum 2)"},
    {"a|(?i)b", "genel bayraklar ifadenin en başında olmalı"},
    {"(a)\\2", "tanımsız grup numarası 2 (konum 3)"},
    {"[z-a]", "geçersiz karakter aralığı (konum 1)"},
    {"\\N{nope}", "tanımsız karakter adı 'nope'"},
    {"çğ(", "(konum 2)"},  // positions count characters, not bytes
    {"(?<=a+)b",
     "geriye bakış (lookbehind) sabit uzunlukta olmalı (konum"},  // PCRE2's own message, placed in
                                                                  // the user's pattern
    {"a{70000}", "tekrar sayısı çok büyük"},
};

INSTANTIATE_TEST_SUITE_P(Dialect, ErrorPosition, ::testing::ValuesIn(kPositionRows));

TEST(Dialect, GlobalFlagsMayFollowEachOtherAndComments) {
  EXPECT_EQ(sub("(?i)(?m)^a", "-", "x\nA"), "x\n-");
  EXPECT_EQ(sub("(?#c)(?i)a", "-", "A"), "-");
  EXPECT_EQ(sub("(?x) (?i)a", "-", "A"), "-");
  EXPECT_EQ(sub("(?iu)a", "-", "A"), "-");
}

TEST(Dialect, GroupTenIsNeverGroupOneAndZero) {
  std::string ten;
  for (char c = 'a'; c <= 'j'; ++c) ten += std::string("(") + c + ")";
  EXPECT_EQ(sub(ten + "\\10", "-", "abcdefghijj"), "-");
  EXPECT_EQ(sub(ten + "\\10", "-", "abcdefghija0"), "abcdefghija0");
  EXPECT_THAT(error_of("(a)\\10", ""), HasSubstr("tanımsız grup numarası 10"));
}

TEST(Dialect, ManyGroupsAndLongNames) {
  std::string pattern;
  for (int i = 0; i < 120; ++i) pattern += "(x)?";
  pattern += "(?P<" + std::string(300, 'n') + ">b)";
  EXPECT_EQ(sub(pattern, "[\\g<121>\\g<" + std::string(300, 'n') + ">\\99]", "abc"), "a[bb]c");
}

TEST(Dialect, UnicodeGroupNamesMapToNumbers) {
  EXPECT_EQ(sub("(?P<yıl>\\d{4})-(?P<ay>\\d\\d)", "\\g<ay>.\\g<yıl>", "2024-05"), "05.2024");
  EXPECT_EQ(sub("(?P<ad>a)(?P=ad)", "<\\g<ad>>", "aab"), "<a>b");
}

// Templates: judged when compiled, whether or not anything will match.
struct TemplateRow {
  std::string pattern;
  std::string replacement;
  std::string message_part;
};

class InvalidTemplate : public ::testing::TestWithParam<TemplateRow> {};

TEST_P(InvalidTemplate, IsRejectedEvenWithoutAMatch) {
  const std::string message = error_of(GetParam().pattern, GetParam().replacement);
  EXPECT_THAT(message, StartsWith("Geçersiz değiştirme metni: "));
  EXPECT_THAT(message, HasSubstr(GetParam().message_part));
}

const TemplateRow kInvalidTemplates[] = {
    {"x", "\\1", "ifadede 1 numaralı grup yok"},
    {"(x)", "\\2", "ifadede 2 numaralı grup yok"},
    {"(x)", "\\10", "ifadede 10 numaralı grup yok"},
    {"(x)", "\\g<2>", "ifadede 2 numaralı grup yok"},
    {"(x)", "\\g<ad>", "bilinmeyen grup adı 'ad'"},
    {"(x)", "\\g<-1>", "grup adında geçersiz karakter"},
    {"(x)", "\\g< 1>", "grup adında geçersiz karakter"},
    {"(x)", "\\g<a b>", "grup adında geçersiz karakter"},
    {"(x)", "\\g<>", "grup adı eksik"},
    {"(x)", "\\g<1", "kapanmamış grup adı"},
    {"(x)", "\\g1", "\\g sonrası '<' eksik"},
    {"(x)", "\\g", "\\g sonrası '<' eksik"},
    {"x", "\\q", "geçersiz kaçış dizisi \\q"},
    {"x", "ab\\", "değiştirme metninin sonunda tek ters eğik çizgi"},
    {"x", "\\400", "sekizlik kaçış değeri"},
    {"x", "\\8", "ifadede 8 numaralı grup yok"},
    {"x", "a\\g<0>\\z", "geçersiz kaçış dizisi \\z (konum 6)"},
};

INSTANTIATE_TEST_SUITE_P(Dialect, InvalidTemplate, ::testing::ValuesIn(kInvalidTemplates));

TEST(Dialect, EmptyMatchesAfterAMatchAreReplaced) {
  EXPECT_EQ(sub("x*", "-", "abxd"), "-a-b--d-");
  EXPECT_EQ(sub("x*", "-", ""), "-");
  EXPECT_EQ(sub("\\b", "|", "ab cd"), "|ab| |cd|");
  EXPECT_EQ(sub("(?:)", "-", "\xc3\xa7\xc3\xa7"), "-\xc3\xa7-\xc3\xa7-");  // per character
  EXPECT_EQ(sub("(?:)", "-", "a\xff"), "-a-\xff-");
}

TEST(Dialect, UndecodableBytesAreCharacters) {
  // A stray byte is one character for '.', classes and literals, and never joins its neighbours.
  EXPECT_EQ(sub(".", "-", "\xc3x\xa9"), "---");
  EXPECT_EQ(sub("x", "", "\xc3x\xa9"), "\xc3\xa9");
  EXPECT_EQ(sub("(.)(.)", "\\2\\1", "\xa9\xc3\xff"), "\xc3\xa9\xff");
  EXPECT_EQ(sub("[\\udc80-\\udcff]+", "<\\g<0>>",
                "a\xfe\xff"
                "b"),
            "a<\xfe\xff>b");
  // A name that also holds characters of the private-use range used while matching.
  EXPECT_EQ(sub("b", "c",
                "\xff\xf4\x8f\xbf\xbf"
                "b"),
            "\xff\xf4\x8f\xbf\xbf"
            "c");
}

TEST(Dialect, NulCharactersAreOrdinary) {
  EXPECT_EQ(sub(std::string("a\0b", 3), "-", std::string("xa\0b", 4)), "x-");
  EXPECT_EQ(sub("\\x00", "0", std::string("a\0", 2)), "a0");
  EXPECT_EQ(sub("b", std::string("\0", 1), "abc"), std::string("a\0c", 3));
}

// A catastrophic pattern fails with a clear message instead of running for ever.
TEST(Dialect, CatastrophicBacktrackingFails) {
  const std::string subject = std::string(5000, 'a') + "!";  // no match: every split is tried
  for (const char* pattern : {"(a+)+$", "(a|aa)+$", "(?:a+)+(?:a+)+$", "(\\w+\\s?)+$"}) {
    Regex regex(pattern, "-");
    try {
      regex.substitute(subject);
      ADD_FAILURE() << pattern << " finished without hitting the bound";
    } catch (const RulesError& e) {
      EXPECT_THAT(e.what(), StartsWith("Düzenli ifade bu ad için")) << pattern;
    }
  }
}

TEST(Dialect, HugeInputsStayBounded) {
  // A long pattern of literals compiles and matches; a 1 MB one is too large for the engine and
  // a deeply nested one is refused, both with a message.
  const std::string big(1 << 20, 'a');
  EXPECT_EQ(sub(big.substr(0, 20000), "x", big.substr(0, 20001)), "xa");
  EXPECT_THAT(error_of(big, ""), HasSubstr("ifade çok büyük"));
  std::string nested = std::string(100000, '(') + std::string(100000, ')');
  EXPECT_THAT(error_of(nested, ""), HasSubstr("çok fazla iç içe grup"));
  // Many matches in a 1 MB subject; a result past the bound on names stops there.
  EXPECT_EQ(sub("a", "", big), "");
  EXPECT_THROW(sub("a", "bb", big), TooLong);
  EXPECT_THROW(sub("b", "", big), TooLong);
  EXPECT_EQ(sub("a", "b", big.substr(0, kMaxNameBytes)), std::string(kMaxNameBytes, 'b'));
}

// Where PCRE2 answers otherwise than the dialect, the pattern runs on our own matcher: an item
// that can match an empty text repeated {m,n}, or repeated open-ended while it tests its own
// groups, and a conditional inside the group it tests. The answers below are Python's, captures
// included; each shape with greedy, lazy and possessive repeats, and the character tests, flags
// and positions as the matcher sees them.
class EmptyPasses : public ::testing::TestWithParam<SubRow> {};

TEST_P(EmptyPasses, AreTriedAsThePatternsDialectTriesThem) {
  const SubRow& row = GetParam();
  EXPECT_TRUE(translate_pattern(to_work(row.pattern)).own);
  EXPECT_EQ(sub(row.pattern, row.replacement, row.subject), row.expected);
}

const SubRow kEmptyPassRows[] = {
    // An empty-matching item under {m,n}.
    {"(?:()|a){2,3}b"s, "[\\1]"s, "aab"s, "[]"s},
    {"(a?){2,4}?b\\1"s, "[\\1]"s, "aaab ab"s, "[] []"s},
    {"(a|b|){1,3}\\1"s, "[\\1]"s, "abba aab"s, "[][][] [][][]"s},
    {"(\\t*?(?P<g2>(?P<g3>x|\\x2e\xF0\x9F\x98\x80-0)*?(?![ab])$)){1,2}+(\\1)"s, "[\\1|\\2|\\3]"s,
     "\tx.\xF0\x9F\x98\x80-0"s, "[||.\xF0\x9F\x98\x80-0][||]"s},
    {"(?=\\d){1,2}+(?P<g1>a|.){2}"s, "[\\1]"s, "12ab3c"s, "[2]ab[c]"s},
    {"(x*){2,3}?\\1\\Z"s, "[\\1]"s, "xxx"s, "[][]"s},
    {"(?>(a?)){1,3}b"s, "[\\1]"s, "aab"s, "[]"s},
    {"(?P<n>a|){1,2}(?P=n)b"s, "[\\g<n>]"s, "aab"s, "[a]"s},
    {"(?:a|()){0,3}b"s, "[\\1]"s, "ab b"s, "[] []"s},
    {"(?:(a|)){1,3}"s, "[\\1]"s, ""s, "[]"s},
    {"(?:()(?(1)a|b)?){0,3}"s, "[\\g<0>|\\1]"s, "ab"s, "[a|][|]b[|]"s},
    {"(a?){1,3}"s, "[\\g<0>|\\1]"s, "aab"s, "[aa|][|]b[|]"s},
    {"(?:b*|a|b){0,2}"s, "[\\g<0>]"s, "bab"s, "[b][][ab][]"s},
    {"(?:\\b){,2}"s, "[\\g<0>]"s, "a b"s, "[]a[] []b[]"s},
    {"(?:a(?#x)*){1,3}"s, "[\\g<0>]"s, "aab"s, "[aa][]b[]"s},
    // Repeated open-ended with a test of its own groups.
    {"(?P<g>(?(g)a|b)?+)+"s, "[\\1]"s, "bab"s, "[][][]"s},
    {"(?:(?(1)a|b)?+())+"s, "[\\1]"s, "ba"s, "[][]"s},
    {"(?:(a)|\\1b?)+?c"s, "[\\1]"s, "aabc abc"s, "[a] abc"s},
    {"(?:(?(1)a|b)?+())+"s, "[\\g<0>|\\1]"s, "bab"s, "[ba|][b|][|]"s},
    {"(?:()|\\1a)+b"s, "[\\g<0>|\\1]"s, "ab b"s, "[ab|] [b|]"s},
    // A conditional inside the group it tests.
    {"([a-z\xC3\xA7]*(?(1)a|b)|\xC4\xB1)"s, "[\\1]"s, "aba\xC3\xA7 b\xC4\xB1 a"s,
     "[ab]a\xC3\xA7 [b][\xC4\xB1] a"s},
    {"(x(?(1)y|z))+"s, "[\\1]"s, "xzxyxz"s, "[xy][xz]"s},
    {"(?P<g1>(?(1)a|b)?+)+"s, "[\\g<0>|\\1]"s, "bab ab"s, "[ba|][b|][|] [a|][b|][|]"s},
    {"(?P<g>(?(g)a|b))*"s, "[\\g<0>|\\1]"s, "bbab"s, "[b|b][ba|a][b|b][|]"s},
    {"(x(?(1)a|b))"s, "[\\g<0>|\\1]"s, "xb xa"s, "[xb|xb] xa"s},
    // Character tests, flags and positions on the same matcher.
    {"(?i)(a?){1,3}B"s, "[\\1]"s, "AAb aB"s, "[] []"s},
    {"(?m)(^|x){1,2}$"s, "[\\1]"s, "x\ny"s, "[x]\ny"s},
    {"(\\b|\xC3\xA7){1,2}\\w"s, "[\\1]"s, "\xC3\xA7x \xC3\xA7"s, "[]x []"s},
    {"(?a)(\\b|\xC3\xA7){1,2}\\w"s, "[\\1]"s, "\xC3\xA7x \xC3\xA7"s, "[] \xC3\xA7"s},
    {"(?s)(.?){1,2}x"s, "[\\1]"s, "\nx"s, "[]"s},
    {"(\\d?){1,2}-"s, "[\\1]"s, "\xD9\xA3\xD9\xA4-1-"s, "[\xD9\xA4][]"s},
    {"(\\s?){1,2}\\S"s, "[\\1]"s, "\x1c a"s, "[ ]"s},
    {"(\xFF?|[^a]){1,2}"s, "[\\1]"s,
     "\xFF"
     "a\xFF"
     "b"s,
     "[][]a[][][b][]"s},
    {"(?:(?<=a)|b){1,3}c"s, "<\\g<0>>"s, "ac bbc"s, "a<c> <bbc>"s},
    {"(?:\\Z|a){1,2}"s, "-"s, "aa"s, "--"s},
    // A character every match needs, on the main line of the pattern and not: no match starts
    // after its last place in the subject; one inside alternatives needs none of its own.
    {"(?:a|()){1,2}(?:x|y)z"s, "[\\g<0>|\\1]"s, "ay yz az xz"s, "ay [yz|] az [xz|]"s},
    {"(x?){1,3}\\d"s, "[\\g<0>|\\1]"s, "x1 xx2x"s, "[x1|] [xx2|]x"s},
    // Cyrillic a (U+0430) and the digit 0 share their low ten bits.
    {"([\xD0\xB0-\xD1\x8F]?){1,2}0"s, "[\\1]"s,
     "\xD0\xB0"
     "0 \xD1\x8F"
     "00 0\xD0\xB0"s,
     "[] [][] []\xD0\xB0"s},
};

INSTANTIATE_TEST_SUITE_P(Dialect, EmptyPasses, ::testing::ValuesIn(kEmptyPassRows));

TEST(Dialect, OtherRepeatsOfEmptyItemsStayOnPcre) {
  // Outside the repetition, a repetition of at most one pass, or an open-ended one that tests no
  // group of its own: PCRE2 answers as the dialect, at its own speed.
  for (const char* pattern : {"(a)?(?:(?(1)b|c))+", "(?:(a)(?(1)b|c))?", "(a?)*", "(?:x|)+?y"})
    EXPECT_FALSE(translate_pattern(to_work(pattern)).own) << pattern;
  EXPECT_EQ(sub("(a)?(?:(?(1)b|c))+", "-", "abb cc"), "- -");
  EXPECT_EQ(sub("(?:(a)(?(1)b|c))?", "-", "ab"), "--");
}

std::string failure_of(Regex& regex, const std::string& subject) {
  try {
    regex.substitute(to_work(subject));
  } catch (const RulesError& e) {
    return e.what();
  }
  return "";
}

TEST(Dialect, TheOwnMatcherKeepsTheBounds) {
  // Catastrophic backtracking fails on the own matcher as it does on PCRE2, and so does a subject
  // on which its choices would nest too deep for the stack.
  Regex catastrophic(to_work("(?:(a|)(?:a|aa)*){1,2}$"), "-");
  EXPECT_THAT(failure_of(catastrophic, std::string(60, 'a') + "b"), HasSubstr("deneme"));
  MatchBounds bounds;
  bounds.search_per_byte = 100'000;
  Regex deep(to_work("(a|){1,2}(?:a|bc)*d"), "-", bounds);
  // The 'd' that every match needs is there, so the search cannot give up before it starts.
  EXPECT_THAT(failure_of(deep, std::string(20000, 'a') + "d"), HasSubstr("bellek"));
  EXPECT_EQ(failure_of(deep, std::string(200, 'a')), "");
  // Without the 'b' that every match needs, the same backtracking is never started.
  Regex needs_b(to_work("(?:(a|)(?:a|aa)*){1,2}b"), "-");
  EXPECT_EQ(failure_of(needs_b, std::string(60, 'a') + "c"), "");
}

// The work of matching is counted, not timed: one search has a bound that grows with the subject,
// and the searches of one batch share a budget. Small bounds here stand for the real ones.
TEST(Dialect, OneSearchPastItsBoundFails) {
  MatchBounds bounds;
  bounds.search_base = 1000;
  bounds.search_per_byte = 10;
  Regex regex("(a|aa)+$", "-", bounds);
  EXPECT_EQ(regex.substitute("aaaa"), "-");
  EXPECT_THAT([&] { regex.substitute(std::string(40, 'a') + "!"); },
              ::testing::ThrowsMessage<RulesError>(
                  StartsWith("Düzenli ifade bu ad için çok fazla deneme gerektiriyor")));
}

TEST(Dialect, TheBatchSharesOneBudget) {
  MatchBounds bounds;
  bounds.call_budget = 2'000'000;
  // Each name costs some thousands of units, within the bound of one search: the budget runs
  // out after some hundreds of names, always at the same one.
  const std::string name = std::string(12, 'a') + "!";
  auto names_until_refused = [&] {
    Regex regex("(a|aa)+$", "-", bounds);
    for (int i = 0; i < 100000; ++i) {
      try {
        regex.substitute(name);
      } catch (const RulesError& e) {
        EXPECT_THAT(e.what(), HasSubstr("toplam deneme sınırı aşıldı"));
        return i;
      }
    }
    return -1;
  };
  const int first = names_until_refused();
  EXPECT_GT(first, 10);
  EXPECT_EQ(names_until_refused(), first);
  // Ordinary patterns stay within their free units and never spend it.
  Regex ordinary("(?P<w>\\w+)[ _-]+(\\d+)", "\\2 \\g<w>", bounds);
  for (int i = 0; i < 20000; ++i)
    EXPECT_EQ(ordinary.substitute("tatil 2024 foto_12"), "2024 tatil 12 foto") << i;
}

}  // namespace
}  // namespace korvane::rules::detail
