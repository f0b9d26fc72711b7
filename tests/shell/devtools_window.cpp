// The real window with the web engine's DevTools protocol on a loopback port: how the page tests
// drive the page inside the window's own engine. A test executable only, never installed; the
// program users run has no way to open that port.
//
//   korvane-devtools-window PORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/program.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  korvane::shell::TestOptions options;
  options.devtools_address = std::string("127.0.0.1:") + argv[1];
  return korvane::shell::run_program_for_test(argv[0], options);
}
