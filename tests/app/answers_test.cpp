// The text forms of the large answers and requests against the JSON values they stand for: for
// every request, dispatch_text must answer with the very text (or the very failure) that reading
// the arguments as values, dispatching and writing the value give, and the runner's line likewise.
#include "app/answers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/bridge.hpp"
#include "app/json_codec.hpp"
#include "app/runner.hpp"
#include "support/temp_dir.hpp"

namespace korvane::app {
namespace {

using korvane::testing::TempDir;

// What the general way answers: the value's text, or "failed: " and the message.
std::string by_values(std::string_view op, std::string_view args) {
  // The reader, the operation and the writer all run inside the try, so a failure of any of them
  // comes out as text of one form. A test can then compare failures with the same EXPECT_EQ as
  // answers.
  try {
    return dump_json(dispatch(op, parse_json(args)));
  } catch (const CallFailed& e) {
    return std::string("failed: ") + e.what();
  } catch (const std::exception& e) {
    // The arguments were not JSON: dispatch_text reports the reader's message as a failed call.
    return std::string("failed: ") + e.what();
  }
}

// Gives a failed call the same "failed: " text as by_values, so the two sides compare message for
// message. Only CallFailed is caught: dispatch_text has to turn the reader's errors into it by
// itself, and an exception of another type would leave this function and fail the test.
std::string by_text(std::string_view op, std::string_view args) {
  try {
    return dispatch_text(op, args);
  } catch (const CallFailed& e) {
    return std::string("failed: ") + e.what();
  }
}

// The runner's line as the general way builds it.
std::string line_by_values(std::string_view line) {
  json reply = json::object();
  try {
    const json request = parse_json(line);
    // The order of the checks matters: operator[] on a const json must not be asked for a key that
    // is missing, so contains has to come first.
    if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
      throw CallFailed("İstek {\"op\": ad, \"args\": [...]} biçiminde olmalı.");
    // A missing "args" stands for an empty list. {"op":"list_files"} therefore passes this point
    // and fails in dispatch, on the number of its arguments.
    const auto args = request.find("args");
    // Set before "value" because json keeps its keys in the order they were added and the reply is
    // compared as text.
    reply["ok"] = true;
    reply["value"] = dispatch(request["op"].get_ref<const std::string&>(),
                              args != request.end() ? *args : json::array());
  } catch (const std::exception& e) {
    // If dispatch threw, reply already holds "ok": true. Starting again from an empty object
    // leaves just "ok": false and "error", in that order.
    reply = json::object();
    reply["ok"] = false;
    reply["error"] = e.what();
  }
  return dump_json(reply);
}

// GoogleTest builds a new fixture object for each test, so files that one test writes into its
// folder do not turn up in the listings of another.
class TextAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // held.txt is there to be a target that is already taken, since kRules produces the name held.
    // The last name puts characters outside ASCII into the listings.
    for (const char* name : {"a.txt", "b.txt", "held.txt", "çiğ.txt"}) dir_.write(name, "x");
    // dump_json escapes what a JSON text cannot hold as it is, such as the backslashes of a
    // Windows path, and puts a quote at each end. substr(1) drops the first quote and pop_back the
    // last.
    folder_ = dump_json(json(dir_.path())).substr(1);
    folder_.pop_back();  // the folder as it stands inside a JSON text
  }
  // `{D}` in a case stands for the folder.
  std::string fill(std::string text) const {
    // The search starts from the beginning after each replacement, so it ends only because the
    // folder's own path does not contain {D}.
    for (std::size_t at; (at = text.find("{D}")) != std::string::npos;)
      text.replace(at, 3, folder_);
    return text;
  }
  TempDir dir_;
  // Escaped for JSON, so it belongs inside quoted JSON texts only; calls on the file system take
  // dir_.path().
  std::string folder_;
};

// The anchors let the pattern match only a text that is exactly a or b. Both turn into held, so
// a.txt and b.txt in one request aim at the same name, which a file of the folder already has.
constexpr const char* kRules = R"({"mode":"regex","find":"^(a|b)$","replace":"held"})";

// Two things are checked for each case: that both ways give one text, and whether
// read_preview_request accepts the arguments. The second is needed because a plain request that it
// refused could still be answered correctly the general way, and the comparison of texts would not
// notice.
TEST_F(TextAnswers, PreviewRequestsAnswerAsTheirValues) {
  struct Case {
    const char* name;
    std::string files;  // the first argument
    std::string rules = kRules;
  };
  // The cases up to here have the page's plain shape, which is read from the text itself; those
  // after it go the general way.
  const std::size_t plain = 10;
  // An unknown mode and a regex that does not compile still count as plain, because
  // read_preview_request judges the shape of the arguments and not whether the rules can run. The
  // second group is refused for its files: a repeated key, a value of the wrong type, a missing
  // path, no list at all, or nesting that goes too deep.
  const std::vector<Case> cases = {
      {"plain records, a held target and a free one",
       R"([{"name":"a.txt","dir":"{D}","path":"{D}/a.txt"},{"name":"b.txt","dir":"{D}","path":"{D}/b.txt"},)"
       R"({"name":"c.txt","dir":"{D}","path":"{D}/c.txt"}])"},
      {"the listing's six keys, in another order",
       R"([{"size":1,"ext":".txt","stem":"a","dir":"{D}","name":"a.txt","path":"{D}/a.txt"}])"},
      {"escapes, pairs, lone surrogates and raw UTF-8",
       R"([{"path":"{D}/q\"\\\/\b\f\n\r\t.txt","name":"q\"\\\/\b\f\n\r\t.txt","dir":"{D}"},)"
       R"({"path":"{D}/\u00e7\ud83d\ude00\udc80.txt","name":"\u00e7\ud83d\ude00\udc80.txt","dir":"{D}"},)"
       R"({"path":"{D}/çiğ.txt","name":"çiğ.txt","dir":"{D}"}])"},
      {"no name, a null dir, an empty dir, no dir, a relative path",
       R"([{"path":"{D}/x"},{"path":"a.txt","name":"a.txt","dir":null},)"
       R"({"path":"b","name":"b","dir":""},{"path":"held.txt","name":"held.txt"}])"},
      {"other keys holding any value",
       R"([{"x":[1,{"y":null,"z":[true,false,-0.5e3]}],"path":"{D}/a.txt","name":"a.txt","w":"\u0041"}])"},
      {"white space everywhere",
       " [ { \"path\" : \"{D}/a.txt\" , \"name\" : \"a.txt\" , \"dir\" : \"{D}\" } ] "},
      {"no records", "[]"},
      {"no records, broken rules", "[]", R"({"mode":"nonsense"})"},
      {"broken rules", R"([{"path":"{D}/a.txt","name":"a.txt"}])", R"({"mode":"nonsense"})"},
      {"a row the rules refuse", R"([{"path":"{D}/a.txt","name":"a.txt"}])",
       R"({"mode":"regex","find":"(","replace":""})"},
      {"a key given twice", R"([{"path":"{D}/a.txt","name":"a.txt","name":"b.txt"}])"},
      {"a name that is not text", R"([{"path":"{D}/a.txt","name":7}])"},
      {"a null name", R"([{"path":"{D}/a.txt","name":null}])"},
      {"a dir that is not text", R"([{"path":"{D}/a.txt","name":"a.txt","dir":3}])"},
      {"no path", R"([{"name":"a.txt"}])"},
      {"a path that is not text", R"([{"path":["x"],"name":"a.txt"}])"},
      {"a record that is not an object", R"([{"path":"{D}/a.txt","name":"a"},5])"},
      {"files null", "null"},
      {"files an object", R"({"path":"x"})"},
      {"a later record broken after a failing rule",
       R"([{"path":"{D}/a.txt","name":"a.txt"},{"name":1}])", R"({"mode":"nonsense"})"},
      {"deep nesting in another key", R"([{"path":"{D}/a.txt","name":"a.txt","x":)" +
                                          std::string(250, '[') + std::string(250, ']') + "}]"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string args = "[" + fill(c.files) + "," + c.rules + "]";
    EXPECT_EQ(by_text("preview_rename", args), by_values("preview_rename", args)) << c.name;
    PreviewRequest request;
    EXPECT_EQ(read_preview_request(args, request), i < plain) << c.name;
  }
  // Texts that are not a pair of JSON values fail alike.
  for (const std::string& bad :
       {std::string("[[],{}"), std::string("[[{\"path\":\"a\",}],{}]"), std::string("[[],{}],"),
        std::string("[[{\"path\":\"a\x01\"}],{}]"), std::string("[[{\"path\":\"\xC3(\"}],{}]"),
        std::string("[[]]"), std::string("[[],{},{}]"), std::string("[[{\"path\":\"\\x\"}],{}]"),
        std::string("[[{\"path\":\"a\"}],1e999]"), std::string("")}) {
    // "[[]]" and "[[],{},{}]" are valid JSON and fail on the number of arguments; the other texts
    // already fail in the reader. The messages are compared too, so dispatch_text may not word
    // either kind of failure differently.
    EXPECT_EQ(by_text("preview_rename", bad), by_values("preview_rename", bad)) << bad;
  }
}

// Records that bring their details, and rules that read them: both ways alike, notes included.
TEST_F(TextAnswers, PreviewRequestsWithDetailsAnswerAsTheirValues) {
  struct Case {
    const char* name;
    std::string files;
    bool plain;  // read from the text itself
  };
  // ascii makes the answer for a name like Çanta carry a note, which brings the notes into the
  // comparison.
  const std::string rules =
      R"({"mode":"template","details":true,"ascii":true,"template":"{kamera}_{çekim:GG AAAA}_{num}","number_per_folder":true})";
  // Absent or null details and details that are a list keep the plain shape. What sends the last
  // case the general way is the key "details" itself standing twice in one record; parse_json then
  // keeps the later value, so the camera is X.
  const std::vector<Case> cases = {
      {"details in every record",
       R"([{"path":"{D}/a.txt","name":"a.txt","dir":"{D}","details":{"camera":"Çanta","taken":"2026-08-01T00:00:00"}},)"
       R"({"path":"{D}/b.txt","name":"b.txt","dir":"{D}","details":{"note":"Fotoğraf bilgileri okunamadı"}}])",
       true},
      {"details first, escapes inside",
       R"([{"details":{"camera":"A\/Bç","x":[1,{"y":null}]},"path":"{D}/a.txt","name":"a.txt"}])",
       true},
      {"details null or not an object: read from the file",
       R"([{"path":"{D}/a.txt","name":"a.txt","details":null},{"path":"{D}/b.txt","name":"b.txt","details":[1]}])",
       true},
      {"no details: read from the file", R"([{"path":"{D}/a.txt","name":"a.txt","dir":"{D}"}])",
       true},
      {"details given twice",
       R"([{"path":"{D}/a.txt","name":"a.txt","details":{},"details":{"camera":"X"}}])", false},
  };
  for (const Case& c : cases) {
    const std::string args = "[" + fill(c.files) + "," + rules + "]";
    EXPECT_EQ(by_text("preview_rename", args), by_values("preview_rename", args)) << c.name;
    PreviewRequest request;
    EXPECT_EQ(read_preview_request(args, request), c.plain) << c.name;
  }
  // And what the first case answers, to be sure both ways read the details at all.
  const std::string args = "[" + fill(cases[0].files) + "," + rules + "]";
  const json answer = parse_json(by_text("preview_rename", args));
  // Traced through the template: ascii turns Çanta into Canta, the date 2026-08-01 gives the day
  // and the month's name as "01 Agustos", and the first record gets number 001.
  EXPECT_EQ(answer["results"][0]["new"], "Canta_01 Agustos_001.txt");
  // value() with a default gives "" when there is no note, so a missing note shows up as a failed
  // comparison and not as an exception.
  EXPECT_EQ(answer["results"][0].value("note", ""), "ASCII'ye çevrildi");
  // These details hold a note but neither a camera nor a date. Both fields come out empty, which
  // leaves the template's two underscores side by side before 002.
  EXPECT_EQ(answer["results"][1]["new"], "__002.txt");
}

// A record's details are stepped over by their brackets and read afterwards, as values for rules
// that read them and for their checks alone for rules that do not: whatever they hold, both ways
// answer alike, and only well-formed details are read from the text itself.
TEST_F(TextAnswers, DetailsOfAnyShapeAnswerAsTheirValues) {
  struct Case {
    const char* name;
    std::string details;  // the text of the first record's "details"
    bool plain;           // read from the text itself
  };
  // The flag says whether the text can be read, not whether the details are of use: a list, a bare
  // 7 and integers past 64 bits are all true. So is a key repeated inside the details, unlike
  // "details" repeated in a record. False are malformed texts such as 007 or a trailing comma,
  // numbers too large for a double such as 1e999, and nesting that is too deep: 190 brackets pass
  // and 250 do not.
  const std::vector<Case> cases = {
      {"a flat object",
       R"({"camera":"X","width":4000,"height":3000,"taken":"2026-07-14T10:00:00"})", true},
      {"a flat object with white space everywhere",
       " { \"camera\" :\t\"X\" ,\r\n \"width\" : 4000 , \"height\":-3000 } ", true},
      {"empty objects", R"({ })", true},
      {"plain members, then a text with an escape", R"({"camera":"X","width":4000,"title":"a\"b"})",
       true},
      {"plain members, then a text outside ASCII", R"({"width":4000,"camera":"Çanta"})", true},
      {"plain members, then a list", R"({"width":4000,"height":[1],"camera":"X"})", true},
      {"plain members, then a fraction", R"({"width":4000,"height":3.5,"camera":"X"})", true},
      {"a text of plain bytes with DEL among them", "{\"camera\":\"abcdefgh\x7fij\"}", true},
      {"integers of 18 and 19 digits",
       R"({"width":999999999999999999,"height":1000000000000000000})", true},
      {"brackets and escaped quotes inside texts", R"({"camera":"a]}\"{[b","title":"\\"})", true},
      {"nested values and white space", R"( { "x" : [ 1 , { "y" : [ ] } ] , "camera" : "Y" } )",
       true},
      {"a key given twice inside", R"({"camera":"A","camera":"B"})", true},
      {"a key given twice, a text then a number",
       R"({"width":"10","width":20,"height":3,"height":"4"})", true},
      {"keys and texts with escapes", R"({"c\u0061mera":"\u00c7anta\n","note":"n\"ot\u0065"})",
       true},
      {"minus zero, a number where a text is read", R"({"width":-0,"camera":1})", true},
      {"a number with leading zeros", R"({"width":007})", false},
      {"negative, fractional and exponent numbers", R"({"width":-5,"height":4000.0,"track":1e3})",
       true},
      {"integers at and past 64 bits",
       R"({"width":123456789012345678,"height":9223372036854775807,"year":18446744073709551615,"track":99999999999999999999,"width":9999999999999999999})",
       true},
      {"values of no use: true, null, lists, objects",
       R"({"camera":true,"width":null,"height":[4000],"taken":{"a":"2026-07-14T10:00:00"}})", true},
      {"a date, its fallback and what could not be read",
       R"({"modified":"2026-01-02T03:04:05","note":"Fotoğraf bilgileri okunamadı"})", true},
      {"a list", R"([{"camera":"X"}])", true},
      {"a number", "7", true},
      {"brackets that do not pair", R"({"camera":[1}])", false},
      {"a text that is not closed", R"({"camera":"X})", false},
      {"a control character in a text", "{\"camera\":\"a\x01\"}", false},
      {"bytes that are not UTF-8", "{\"camera\":\"\xC3(\"}", false},
      {"a bad escape", R"({"camera":"\x"})", false},
      // A name of Windows holds any lone surrogate; one of POSIX only \udc80..\udcff.
      {"a lone surrogate", R"({"camera":"\ud800"})",
       text::native_name_form == text::NameForm::wtf8},
      {"a number out of range", R"({"width":1e999})", false},
      {"a missing colon", R"({"camera" "X"})", false},
      {"a trailing comma", R"({"camera":"X",})", false},
      {"nesting past the bound", std::string(250, '[') + std::string(250, ']'), false},
      {"nesting within the bound", std::string(190, '[') + std::string(190, ']'), true},
  };
  // The first rules do not read details, the second do, and the third fail. The third also fix the
  // order of failures: by_values parses the whole text before dispatch looks at the mode, so
  // malformed details must be reported with the reader's message and not with the one about the
  // mode.
  const std::vector<std::string> rules = {
      kRules,
      R"({"mode":"template","details":true,"template":"{kamera}_{genişlik}x{yükseklik:5}_{parça:2}_{yıl}_{tarih:YYYY AAAA sa.dk}"})",
      R"({"mode":"nonsense"})"};
  for (const Case& c : cases) {
    for (const std::string& r : rules) {
      // The details stand last in their record with another record behind them, so a broken text
      // can run on into what follows. The unclosed {"camera":"X} takes in everything up to the
      // next quote, which makes the camera's text X}},{ and leaves path outside the quotes.
      const std::string args =
          "[" +
          fill(R"([{"path":"{D}/a.txt","name":"a.txt","dir":"{D}","details":)" + c.details +
               R"(},{"path":"{D}/b.txt","name":"b.txt"}])") +
          "," + r + "]";
      EXPECT_EQ(by_text("preview_rename", args), by_values("preview_rename", args))
          << c.name << " with " << r;
      PreviewRequest request;
      // The same flag is expected under all three rules: whether details are accepted must not
      // depend on whether the rules read them.
      EXPECT_EQ(read_preview_request(args, request), c.plain) << c.name << " with " << r;
    }
  }
}

// Many records, each with its details in slots of its own: texts with escapes among them, keys
// given twice, details that are not an object.
TEST_F(TextAnswers, ManyRecordsDetailsAnswerAsTheirValues) {
  std::string files = "[";
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    std::string details;
    // The branches are tried in this order, so i = 77 gets null although 7 divides it too, and i =
    // 91 gets the escaped camera although 13 divides it.
    if (i % 11 == 0)
      details = "null";
    else if (i % 7 == 0)
      details = R"({"camera":"K\u00e2mera )" + n + R"(","width":)" + n + "}";
    else if (i % 13 == 0)
      details = R"({"width":1,"camera":"A","width":)" + n + "}";
    else
      details = R"({"taken":"2026-07-14T10:00:00","camera":"K )" + n + R"(","width":)" + n +
                R"(,"height":3000})";
    if (i > 0) files += ',';
    // These .jpg files are never written, so a record whose details are null has no file behind it
    // to read them from.
    files += R"({"path":"{D}/f)" + n + R"(.jpg","name":"f)" + n +
             R"(.jpg","dir":"{D}","details":)" + details + "}";
  }
  files += "]";
  const std::string rules =
      R"({"mode":"template","details":true,"template":"{kamera}_{genişlik}x{yükseklik}_{num}"})";
  const std::string args = "[" + fill(files) + "," + rules + "]";
  const std::string answer = by_text("preview_rename", args);
  EXPECT_EQ(answer, by_values("preview_rename", args));
  PreviewRequest request;
  // One result covers the whole request, so neither the null details nor the repeated keys among
  // the 6000 records may be refused.
  EXPECT_TRUE(read_preview_request(args, request));
  const json value = parse_json(answer);
  // The number is the index plus one. Record 1 falls into the last branch above: camera "K 1",
  // width 1, height 3000, number 002.
  EXPECT_EQ(value["results"][1]["new"], "K 1_1x3000_002.jpg");
  EXPECT_EQ(value["results"][7]["new"], "Kâmera 7_7x_008.jpg");
  // Record 26 falls into the third branch: its width is given as 1 and then as 26, and the later
  // value counts.
  EXPECT_EQ(value["results"][26]["new"], "A_26x_027.jpg");
}

// Records of random texts, key orders and extra keys, through both ways.
TEST_F(TextAnswers, RandomPreviewRequestsAnswerAsTheirValues) {
  // The fixed seed gives the same numbers on each run, so a failing round can be repeated.
  std::mt19937 random(20261221);
  const std::vector<std::string> pieces = {
      "a",       "b",       ".", ".txt",    "held", "A", "\\\"",           "\\\\",
      "\\n",     "\\u0001", "ç", "İ",       "ı",    "😀", "\\ud83d\\ude00", "\\udc80",
      "\\udcff", "/",       " ", "\\u00e7", "{D}/"};
  const auto text = [&] {
    std::string s;
    // Takes 0 to 4 pieces, so empty names occur as well.
    for (int n = static_cast<int>(random() % 5); n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  const std::vector<std::string> rules = {kRules, R"({"mode":"replace","find":"a","replace":"b"})",
                                          R"({"mode":"template","template":"{name}-{num}"})",
                                          R"({"letter_case":"upper"})"};
  for (int round = 0; round < 200; ++round) {
    std::string files = "[";
    for (int n = static_cast<int>(random() % 8); n > 0; --n) {
      std::vector<std::string> members = {"\"path\":\"{D}/" + text() + "\""};
      if (random() % 4) members.push_back("\"name\":\"" + text() + "\"");
      // A quarter of the records get no dir, a quarter a null one and half the folder itself.
      switch (random() % 4) {
        case 0:
          break;
        case 1:
          members.push_back("\"dir\":null");
          break;
        default:
          members.push_back("\"dir\":\"{D}\"");
      }
      if (random() % 3 == 0) members.push_back("\"size\":" + std::to_string(random() % 1000));
      if (random() % 5 == 0) members.push_back("\"stem\":\"" + text() + "\"");
      // Each key is pushed at most once, so no order of the members gives a record a repeated key;
      // that shape has cases of its own above.
      std::shuffle(members.begin(), members.end(), random);
      std::string record = "{";
      // The record starts as "{", so a size above 1 means that a member is already there and a
      // comma is due. files does the same with its "[".
      for (const std::string& m : members) record += (record.size() > 1 ? "," : "") + m;
      files += (files.size() > 1 ? "," : "") + record + "}";
    }
    files += "]";
    const std::string args = "[" + fill(files) + "," + rules[random() % rules.size()] + "]";
    // ASSERT ends the test at the first difference, so the output shows a single failing request
    // and not up to 200 of them.
    ASSERT_EQ(by_text("preview_rename", args), by_values("preview_rename", args)) << args;
  }
}

// A preview large enough to be written in parts on several threads: the parts join into the very
// text of its value, whatever falls at their seams (escapes, bytes that are not UTF-8, held and
// free targets, conflicts).
TEST_F(TextAnswers, LargePreviewsWrittenInPartsAnswerAsTheirValues) {
  // JSON source again, so a quote, a line break or a lone surrogate stands here as its escape and
  // can take digits after it without changing its meaning.
  const std::vector<std::string> names = {"a",        "b",        "held.txt", "\\\"q", "\\n",
                                          "ç\\u0001", "\\udc80x", "😀",        "a.txt", "x"};
  std::string files = "[";
  // The count has to stay above the size at which a preview is written in parts; with too few
  // records the test would pass without any seam to check.
  for (int i = 0; i < 33000; ++i) {
    // Names repeat so that targets conflict: i = 1 and i = 5001 both give b1, since 5000 is a
    // multiple of the ten names. Where 7 divides i the name stays bare, so i = 0 and i = 70 both
    // give a.
    const std::string name = names[static_cast<std::size_t>(i) % names.size()] +
                             (i % 7 == 0 ? "" : std::to_string(i % 5000));
    // folder_ is already escaped and goes in directly; fill would search the text from its
    // beginning for each of the 33000 records.
    files += (i > 0 ? ",{\"path\":\"" : "{\"path\":\"") + folder_ + "/" + name + "\",\"name\":\"" +
             name + "\",\"dir\":\"" + folder_ + "\"}";
  }
  files += "]";
  for (const char* rules : {kRules, R"({"mode":"replace","find":"a","replace":"b"})"}) {
    const std::string args = "[" + files + "," + rules + "]";
    const std::string text = by_text("preview_rename", args);
    // Two equal failures would satisfy the comparison below, so success is checked first. rfind
    // from position 0 looks only at the start of the text and gives 0 just when the prefix stands
    // there.
    EXPECT_EQ(text.rfind("{\"success\":true,", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(text, by_values("preview_rename", args)) << rules;
  }
}

TEST_F(TextAnswers, ListingsAnswerAsTheirValues) {
  dir_.write("sub/inner.txt", "xy");
  dir_.write("sub/deeper/.hidden", "");
  dir_.write("it's a.tar.gz", "");
#ifndef _WIN32
  dir_.write("q\"uote\\.tar.gz", "");  // names Windows refuses
  dir_.write("ends.", "");
  dir_.write("caf\xE9\n.txt", "");  // not UTF-8, and a line break
#endif
  // Beside real listings there are paths that do not exist, a folder given among files, and
  // arguments of the wrong type, where the messages of the failures are compared.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"list_folder", "[\"{D}\"]"},
      {"list_folder", "[\"{D}\",true]"},
      {"list_folder", "[\"{D}/nothing-here\",false]"},
      {"list_folder", "[\"{D}\",\"yes\"]"},
      {"list_folder", "[7]"},
      {"list_files", "[[\"{D}/a.txt\",\"{D}/sub/inner.txt\",\"{D}/nothing\",\"{D}/sub\"]]"},
      {"list_files", "[[]]"},
      {"list_files", "[null]"},
      {"list_files", "[[1]]"},
  };
  for (const auto& [op, args] : cases) {
    const std::string filled = fill(args);
    // Each side reads the folder for itself, so nothing may change in it between the two calls.
    EXPECT_EQ(by_text(op, filled), by_values(op, filled)) << op << " " << filled;
  }
}

TEST_F(TextAnswers, RunnerLinesAnswerAsTheirValues) {
  const std::vector<std::string> lines = {
      R"({"op":"preview_rename","args":[[{"path":"{D}/a.txt","name":"a.txt","dir":"{D}"}],)" +
          std::string(kRules) + "]}",
      R"({"args":[["{D}/a.txt"]],"op":"list_files"})",
      R"( { "op" : "list_files" , "args" : [ [ ] ] , "id" : {"x":[1,2]} } )",
      R"({"op":"list_files"})",
      R"({"op":"list_folder","args":["{D}"]})",
      R"({"op":"list_files","args":{"x":1}})",
      R"({"op":"nonsense","args":[]})",
      R"({"op":"list_files","op":"list_folder","args":[["{D}/a.txt"]]})",
      R"({"op":"list_files","args":[[]],"args":[["{D}/a.txt"]]})",
      R"({"op":5,"args":[]})",
      R"({"args":[]})",
      R"([1,2])",
      R"({"op":"list_files","args":[[]]} x)",
      R"({"op":"list_files","args":[[]])",
      "",
      "nonsense",
      R"({"op":"list_\u0066iles","args":[[]]})",
      R"({"op":"preview_rename","args":[[{"path":"a","name":"a"}],{"mode":"nonsense"}]})",
      // The preview's usual line, its arguments read once to the line's end, and its near misses.
      R"( {"op" : "preview_rename" , "args" : [[{"path":"{D}/b.txt","name":"b.txt"}],{}] }  )",
      R"({"op":"preview_rename","args":[[{"path":"{D}/b.txt","name":"b.txt"}],{}],"x":1})",
      R"({"op":"preview_rename","args":[[],{}],"args":[[],{}]})",
      R"({"op":"preview_rename","args":[[],{}]})",
      R"({"op":"preview_rename","args":[[],{}]]})",
      R"({"op":"preview_rename","args":[[],{}]}})",
      R"({"op":"preview_rename","args":[[],{}]} x)",
      R"({"op":"preview_rename","args":[[{"path":"a","path":"b","name":"a"}],{}]})",
      R"({"op":"preview_renam\u0065","args":[[{"path":"{D}/a.txt","name":"a.txt"}],{}]})",
      R"({"op":"preview_rename","args":[[{"path":"{D}/a.txt","name":"a.txt"}],{"find":"("}]})",
      R"({"op":"preview_rename","args":[[{"path":"{D}/a.txt","name":"a.txt"}]]})",
      R"({"op":"preview_rename","args":{}})",
  };
  for (const std::string& raw : lines) {
    const std::string line = fill(raw);
    // Nothing is caught here: answer_line has to answer even an empty or malformed line with a
    // reply whose "ok" is false, and an exception from it would fail the test.
    EXPECT_EQ(answer_line(line), line_by_values(line)) << line;
  }
}

}  // namespace
}  // namespace korvane::app
