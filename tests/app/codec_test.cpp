#include "app/json_codec.hpp"
#include "app/json_reader.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace korvane::app {
namespace {

using text::NameForm;

// POSIX names (bytes form): a byte that does not decode is the lone surrogate U+DC00 + byte.
TEST(Codec, UndecodableBytesTravelAsLoneSurrogatesAndBack) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "a.txt", R"("a.txt")"},
      {"valid UTF-8 kept as it is",
       "\xC3\xA7i\xC3\xA7"
       "ek",
       "\"\xC3\xA7i\xC3\xA7"
       "ek\""},
      {"latin-1 byte", "caf\xE9.txt", R"("caf\udce9.txt")"},
      {"truncated sequence", "\xE2\x82", R"("\udce2\udc82")"},
      {"encoded surrogate is not UTF-8", "\xED\xA0\x80", R"("\udced\udca0\udc80")"},
      {"control characters escaped", std::string("a\x01\n\"\\", 5), R"("a\u0001\n\"\\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dump_json(json(c.bytes), NameForm::bytes), c.text);
    EXPECT_EQ(parse_json(c.text, NameForm::bytes).get<std::string>(), c.bytes);
  }
}

// Windows names (wtf8 form): a lone surrogate of a name is written as itself, whichever it is,
// and read back into its three-byte form; a pair is still one character.
TEST(Codec, LoneSurrogatesOfWindowsNamesTravelAsThemselves) {
  struct Case {
    const char* what;
    std::string wtf8;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"lone high", "a\xED\xA0\x80.txt", R"("a\ud800.txt")"},
      {"lone low in the byte range", "\xED\xB2\x80", R"("\udc80")"},
      {"lone low outside it", "\xED\xB1\x81", R"("\udc41")"},
      {"low then high", "\xED\xB0\x80\xED\xA0\x80", R"("\udc00\ud800")"},
      {"valid UTF-8 kept as it is", "\xC3\xA7\xF0\x9F\x98\x80", "\"\xC3\xA7\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dump_json(json(c.wtf8), NameForm::wtf8), c.text);
    EXPECT_EQ(parse_json(c.text, NameForm::wtf8).get<std::string>(), c.wtf8);
  }
  // An escaped pair is the character, not two surrogates.
  EXPECT_EQ(parse_json(R"("\ud83d\ude00")", NameForm::wtf8).get<std::string>(), "\xF0\x9F\x98\x80");
}

// The runner speaks the form of the system it runs on.
TEST(Codec, TheNativeFormIsTheSystemsOwn) {
#ifdef _WIN32
  EXPECT_EQ(parse_json(R"("\ud800")").get<std::string>(), "\xED\xA0\x80");
#else
  EXPECT_EQ(parse_json(R"("\udce9")").get<std::string>(), "\xE9");
  EXPECT_THROW(parse_json(R"("\ud800")"), std::runtime_error);
#endif
}

TEST(Codec, ReadsStandardJson) {
  const json v =
      parse_json(R"( {"b": [1, -2, 3.5, true, false, null], "a": "\u00e7\ud83d\ude00"} )");
  EXPECT_EQ(dump_json(v), "{\"b\":[1,-2,3.5,true,false,null],\"a\":\"\xC3\xA7\xF0\x9F\x98\x80\"}");
  EXPECT_TRUE(parse_json("18446744073709551615").is_number_unsigned());
  EXPECT_TRUE(parse_json("-9223372036854775808").is_number_integer());
  EXPECT_TRUE(parse_json("1e300").is_number_float());
  EXPECT_TRUE(parse_json("123456789012345678901234567890").is_number_float());
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(dump_json(parse_json(R"({"k":1,"a":2,"k":3})")), R"({"k":3,"a":2})");
}

// Numbers are read as JSON writes them whatever the process's locale: the window's Qt sets the
// locale from the environment, and in Turkish the decimal separator is a comma.
TEST(Codec, ReadsNumbersWhateverTheLocale) {
  const std::string was = std::setlocale(LC_ALL, nullptr);
  const char* turkish = nullptr;
  for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8", "Turkish_Turkey.1254", "tr-TR"}) {
    if (std::setlocale(LC_ALL, name)) {
      turkish = name;
      break;
    }
  }
  if (!turkish) GTEST_SKIP() << "no Turkish locale on this machine (scripts/setup generates it)";
  const json v = parse_json("[1.5e3, 0.25, -2.5, 1E2, 1e-400, -1e-400, 2.5e-3]");
  std::setlocale(LC_ALL, was.c_str());
  ASSERT_EQ(v.size(), 7U);
  EXPECT_EQ(v[0].get<double>(), 1500.0) << turkish;
  EXPECT_EQ(v[1].get<double>(), 0.25);
  EXPECT_EQ(v[2].get<double>(), -2.5);
  EXPECT_EQ(v[3].get<double>(), 100.0);
  EXPECT_EQ(v[4].get<double>(), 0.0);  // below the smallest double: zero, as strtod reads it
  EXPECT_TRUE(std::signbit(v[5].get<double>()));
  EXPECT_EQ(v[6].get<double>(), 0.0025);
}

TEST(Codec, RefusesWhatIsNotJsonOrNoName) {
  const std::vector<std::string> bad = {
      "",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "tru",
      "01",
      "1.",
      "\"abc",
      "\"\\x\"",
      "\"\\ud800\"",         // lone high surrogate (no POSIX name)
      "\"\\udc41\"",         // lone low surrogate outside the byte range
      "\"\\ud800\\u0041\"",  // high surrogate without its pair
      "\"a\xFF\"",           // raw bytes that are not UTF-8
      std::string("\"a\0b\"", 5),
      "1e999",
      "-1e999",
      "123456789e305",
      "[1] 2",
      std::string(100000, '['),
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_THROW(parse_json(text, NameForm::bytes), std::runtime_error);
  }
}

TEST(Codec, ObjectsWithVeryManyKeys) {
  std::string text = "{";
  for (int i = 0; i < 200000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"k7\":-1}";
  const json v = parse_json(text);
  EXPECT_EQ(v.size(), 200000u);
  EXPECT_EQ(v["k7"], -1);
  EXPECT_EQ(v.begin().key(), "k0");
}

TEST(Codec, KeepsKeyOrder) {
  const json v = parse_json(R"({"z":1,"a":2,"m":3})");
  EXPECT_EQ(dump_json(v), R"({"z":1,"a":2,"m":3})");
}

}  // namespace
}  // namespace korvane::app

namespace korvane::app {
namespace {

// Every byte at every place of a text longer than one stride of the eight-byte scan: the run of
// plain ASCII ends at the first byte that JSON escapes or that is not ASCII, and only there.
TEST(Codec, PlainAsciiRunsEndAtTheFirstByteToEscape) {
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const bool plain = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    for (std::size_t at = 0; at < 19; ++at) {
      std::string s(19, 'a');
      s[at] = static_cast<char>(c);
      EXPECT_EQ(detail::plain_ascii_run(s), plain ? s.size() : at) << b << " at " << at;
      // A byte the scan stops at after another: the first one counts.
      if (at + 3 < s.size()) {
        s[at + 3] = '"';
        EXPECT_EQ(detail::plain_ascii_run(s), plain ? at + 3 : at) << b << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace korvane::app
