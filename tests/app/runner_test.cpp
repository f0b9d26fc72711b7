// The headless runner as a process: one answer line per request line, whatever the line holds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "text/names.hpp"
#endif

#include "support/temp_dir.hpp"
#ifdef KORVANE_DETAILS_MEDIA
#include "support/media.hpp"
#endif

namespace {

using json = nlohmann::ordered_json;
using korvane::testing::TempDir;

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  const std::u16string u = korvane::text::wtf8_to_utf16(utf8).value();
  return std::wstring(u.begin(), u.end());
}

// The runner started directly (no shell), its standard input and output the two files.
int run_in(const std::string& dir, const std::string& in, const std::string& out) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = CreateFileW(wide(in).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE output = CreateFileW(wide(out).c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input;
  si.hStdOutput = output;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + wide(KORVANE_BRIDGE_BIN) + L"\"";
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      wide(dir).c_str(), &si, &pi);
  CloseHandle(input);
  CloseHandle(output);
  if (!started) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}
#else
int run_in(const std::string& dir, const std::string& in, const std::string& out) {
  const std::string command = std::string("cd '") + dir + "' && '" + KORVANE_BRIDGE_BIN + "' < '" +
                              in + "' > '" + out + "'";
  return std::system(command.c_str());
}
#endif

// The runner's whole output, byte for byte, for `input`, run in a working directory that holds
// only `seed.txt`.
std::string run_bridge_raw(const std::string& input, int* status) {
  TempDir io;
  const std::string in = io.write("in.txt", input);
  const std::string out = io / "out.txt";
  io.write("work/seed.txt");
  *status = run_in(io / "work", in, out);
  std::ifstream f(korvane::testing::fs_path(out), std::ios::binary);
  std::ostringstream all;
  all << f.rdbuf();
  return all.str();
}

std::vector<std::string> run_bridge(const std::string& input, int* status) {
  std::istringstream f(run_bridge_raw(input, status));
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

TEST(Runner, AnswersEveryLineAndEndsWithZero) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"op":"list_files","args":[null]})",
       R"({"ok":true,"value":{"success":true,"files":[]}})"},
      {R"({"op":"_apply_rules","args":["a",0,null]})", ""},
      {R"({"op":"nope","args":[]})", ""},
      {"not json", ""},
      {R"([1,2])", ""},
      {R"({"op":"list_folder"})", ""},
      {R"({"op":"select_folder","args":[]})", ""},  // no window here
      {R"({"op":"preview_rename","args":[[],null]})",
       R"({"ok":true,"value":{"success":true,"results":[],"changed":0,"conflicts":0}})"},
      {R"({"op":"list_folder","args":["\u0000x"]})",
       R"({"ok":true,"value":{"success":false,"error":"Klasör bulunamadı."}})"},
  };
  std::string input;
  for (const auto& c : cases) input += c.first + "\n";
  int status = -1;
  const auto lines = run_bridge(input, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    if (!cases[i].second.empty()) {
      EXPECT_EQ(lines[i], cases[i].second);
    } else {
      const json reply = json::parse(lines[i]);
      EXPECT_EQ(reply["ok"], false);
      EXPECT_FALSE(reply["error"].get<std::string>().empty());
    }
  }
}

// Every line is answered whole and in order however the input comes: from a file (read whole at
// once) or, on Linux, through a pipe (read a block at a time, a line of megabytes over many
// reads), with or without an end to its last line, empty lines answered as the lines they are.
TEST(Runner, AnswersEachLineWholeFromAFileOrAPipe) {
  const std::string small = R"({"op":"list_files","args":[null]})";
  const std::string small_answer = R"({"ok":true,"value":{"success":true,"files":[]}})";
  // A preview of 20,000 records in a folder that is not there: a request of 1.3 MB, longer than
  // the blocks the runner reads, and an answer longer still.
  constexpr std::size_t rows = 20000;
  std::string big = R"({"op":"preview_rename","args":[[)";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string name = "f" + std::to_string(i);
    big += (i == 0 ? "" : ",") + std::string(R"({"path":"/no-such-korvane-folder/)") + name +
           R"(","name":")" + name + R"(","dir":"/no-such-korvane-folder"})";
  }
  big += R"(],{"mode":"regex","find":"^f","replace":"g"}]})";
  ASSERT_GT(big.size(), 1u << 20);
  enum class Answer { small, big, error };
  const struct {
    const char* name;
    std::string input;
    std::vector<Answer> answers;
  } cases[] = {
      {"every line ended",
       small + "\n" + big + "\n" + small + "\n",
       {Answer::small, Answer::big, Answer::small}},
      {"the last line without its end", small + "\n" + big, {Answer::small, Answer::big}},
      {"a long line first, a short one unended", big + "\n" + small, {Answer::big, Answer::small}},
      {"empty lines are lines",
       small + "\n\n" + small + "\n\n",
       {Answer::small, Answer::error, Answer::small, Answer::error}},
      {"no input", "", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> outputs;  // (how the input came, output)
    int status = -1;
    outputs.emplace_back("file", run_bridge_raw(c.input, &status));
    EXPECT_EQ(status, 0) << c.name;
#ifndef _WIN32
    {
      TempDir io;
      const std::string in = io.write("in.txt", c.input);
      const std::string command =
          "cat '" + in + "' | '" + KORVANE_BRIDGE_BIN + "' > '" + (io / "out.txt") + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << c.name;
      std::ifstream f(io / "out.txt", std::ios::binary);
      std::ostringstream all;
      all << f.rdbuf();
      outputs.emplace_back("pipe", all.str());
    }
#endif
    for (const auto& [how, out] : outputs) {
      SCOPED_TRACE(std::string(c.name) + " through a " + how);
      std::istringstream f(out);
      std::vector<std::string> lines;
      for (std::string line; std::getline(f, line);) lines.push_back(line);
      EXPECT_TRUE(out.empty() || out.back() == '\n');
      ASSERT_EQ(lines.size(), c.answers.size());
      for (std::size_t k = 0; k < lines.size(); ++k) {
        switch (c.answers[k]) {
          case Answer::small:
            EXPECT_EQ(lines[k], small_answer);
            break;
          case Answer::error:
            EXPECT_EQ(json::parse(lines[k])["ok"], false);
            break;
          case Answer::big: {
            const json reply = json::parse(lines[k]);
            ASSERT_EQ(reply["ok"], true);
            const json& results = reply["value"]["results"];
            ASSERT_EQ(results.size(), rows);
            EXPECT_EQ(results[0]["new"], "g0");
            // The target in the system's path form: "/" here, "\\" on Windows.
            const std::string last = "g" + std::to_string(rows - 1);
            const std::string target = results[rows - 1]["target"];
            const std::string sep(1, target.at(0));
            EXPECT_EQ(results[rows - 1]["new"], last);
            EXPECT_EQ(target, sep + "no-such-korvane-folder" + sep + last);
            EXPECT_EQ(reply["value"]["changed"], rows);
            EXPECT_EQ(reply["value"]["conflicts"], 0);
            break;
          }
        }
      }
    }
  }
}

TEST(Runner, RelativePathsResolveAgainstItsWorkingDirectory) {
  int status = -1;
  const auto lines = run_bridge(R"({"op":"list_folder","args":[""]})"
                                "\n",
                                &status);
  ASSERT_EQ(lines.size(), 1u);
  const json reply = json::parse(lines[0]);
  EXPECT_EQ(reply["value"]["folder"], ".");
  ASSERT_EQ(reply["value"]["files"].size(), 1u);
  EXPECT_EQ(reply["value"]["files"][0]["path"], "seed.txt");
}

// Names outside ASCII reach the system and come back as the same text, in the system's own path
// form: the request built and the answer read with the JSON library.
TEST(Runner, ListsNamesOutsideAsciiAsTheirText) {
  TempDir dir;
  const std::string name = "\xC5\x9F\xC4\xB1k \xC3\xBC\xC3\xA7.txt";  // "şık üç.txt"
  const std::string file = dir.write("klas\xC3\xB6r/" + name, "abc");
  const std::string folder = dir / "klas\xC3\xB6r";
  const json requests[] = {
      {{"op", "list_folder"}, {"args", json::array({folder, false})}},
      {{"op", "list_files"}, {"args", json::array({json::array({file})})}},
  };
  std::string input;
  for (const json& r : requests) input += r.dump() + "\n";
  int status = -1;
  const auto lines = run_bridge(input, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const json reply = json::parse(line);
    ASSERT_EQ(reply["ok"], true);
    const json& files = reply["value"]["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"], name);
    EXPECT_EQ(files[0]["path"], file);
    EXPECT_EQ(files[0]["dir"], folder);
    EXPECT_EQ(files[0]["size"], 3);
  }
}

#ifdef KORVANE_DETAILS_MEDIA
// A photo's and a song's details through the runner, for names the ANSI code page cannot spell
// (Turkish letters, a character beyond the BMP) in a folder named in Turkish: the way from the
// request's text to the libraries' opening of the file, on Windows too.
TEST(Runner, ReadsDetailsOfFilesNamedOutsideAscii) {
  TempDir dir;
  const std::string folder = dir / "Fotoğraflar";
  std::filesystem::create_directory(korvane::testing::fs_path(folder));
  const std::string photo = "Çekim_İğüşıö_𝄞.jpg", song = "Şarkı_Ğİı_𝄞.mp3";
  korvane::testing::make_photo(
      folder + "/" + photo, 40, 30,
      {{"Exif.Photo.DateTimeOriginal", "2026:07:14 10:20:30"}, {"Exif.Image.Model", "Kamera"}});
  const korvane::testing::Song tags{"Sanatçı", "Albüm", "Parça", 3, 2021};
  korvane::testing::make_song(folder + "/" + song, &tags);
  int status = -1;
  const auto listed = run_bridge(
      json({{"op", "list_folder"}, {"args", json::array({folder, false})}}).dump() + "\n", &status);
  ASSERT_EQ(listed.size(), 1u);
  const json files = json::parse(listed[0])["value"]["files"];
  ASSERT_EQ(files.size(), 2u) << listed[0];
  const auto lines =
      run_bridge(json({{"op", "read_details"},
                       {"args", json::array({files, json::array({"photo", "music"})})}})
                         .dump() +
                     "\n",
                 &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 1u);
  const json reply = json::parse(lines[0]);
  ASSERT_EQ(reply["value"]["success"], true) << lines[0];
  const json& details = reply["value"]["details"];
  ASSERT_EQ(details.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string name = files[i]["name"].get<std::string>();
    SCOPED_TRACE(name);
    const nlohmann::json got = nlohmann::json::parse(details[i].dump());
    if (name == photo) {
      EXPECT_EQ(got, nlohmann::json::parse(R"({"taken": "2026-07-14T10:20:30", "camera": "Kamera",
                                               "width": 40, "height": 30})"));
    } else {
      EXPECT_EQ(name, song);
      EXPECT_EQ(got, nlohmann::json::parse(R"({"artist": "Sanatçı", "album": "Albüm",
                                               "title": "Parça", "track": 3, "year": 2021})"));
    }
  }
}
#endif

// Requests and answers are bytes on every system: no CR LF for LF on the way out, and a 0x1A
// byte (which ends a text-mode input on Windows) is only a character of a line.
TEST(Runner, StandardInputAndOutputAreBinary) {
  const std::string request = R"({"op":"list_files","args":[null]})";
  const std::string answer = R"({"ok":true,"value":{"success":true,"files":[]}})";
  int status = -1;
  const std::string out =
      run_bridge_raw(request + "\n\x1a\n" + request + "\r\n" + request + "\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  std::istringstream lines(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u) << out;
  EXPECT_EQ(got[0], answer);
  EXPECT_EQ(json::parse(got[1])["ok"], false);  // the 0x1A line is not JSON, and says so
  EXPECT_EQ(got[2], answer);                    // a CR before the LF is not part of the request
  EXPECT_EQ(got[3], answer);
}

#ifdef _WIN32
// Both executables carry the application manifest that makes them long-path aware.
TEST(Runner, DeclaresItselfLongPathAware) {
  HMODULE image =
      LoadLibraryExW(wide(KORVANE_BRIDGE_BIN).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(res, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(image, res)));
  const std::string manifest(data, SizeofResource(image, res));
  FreeLibrary(image);
  EXPECT_NE(
      manifest.find(
          "<longPathAware "
          "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
      std::string::npos)
      << manifest;
}
#endif

}  // namespace
