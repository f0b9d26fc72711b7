// The dialect for a second opinion: python_oracle.py writes cases to standard input, one a line,
// as three hexadecimal texts separated by tabs (pattern, replacement, subject: bytes, each
// undecodable byte standing for itself), and reads one answer a line: "=" and the hexadecimal
// result, or "!" and the failure's message. At the end, standard error tells how many of the
// patterns ran on the dialect's own matcher rather than on PCRE2.
#include <iostream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "rules/internal.hpp"
#include "rules/regex_dialect.hpp"
#include "rules/rules.hpp"

namespace {

using namespace korvane::rules;

std::string unhex(std::string_view h) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(value(h[i]) * 16 + value(h[i + 1])));
  return out;
}

std::string hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

std::size_t own_patterns = 0;

std::string answer(const std::string& line) {
  const std::size_t a = line.find('\t');
  const std::size_t b = line.find('\t', a + 1);
  const std::string pattern = unhex(std::string_view(line).substr(0, a));
  const std::string replacement = unhex(std::string_view(line).substr(a + 1, b - a - 1));
  const std::string subject = unhex(std::string_view(line).substr(b + 1));
  try {
    if (detail::translate_pattern(detail::to_work(pattern)).own) ++own_patterns;
  } catch (const detail::DialectError&) {
  }
  try {
    detail::Regex regex(detail::to_work(pattern), detail::to_work(replacement));
    return "=" + hex(detail::from_work(regex.substitute(detail::to_work(subject))));
  } catch (const RulesError& e) {
    return std::string("!") + e.what();
  } catch (const detail::TooLong&) {
    return "!TooLong";
  }
}

}  // namespace

int main() {
#ifdef _WIN32
  // The answers are compared line by line: no CR LF on output.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) std::cout << answer(line) << '\n';
  std::cerr << own_patterns << " on the own matcher\n";
  return 0;
}
