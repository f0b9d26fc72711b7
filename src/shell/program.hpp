// The desktop program from start to end.
#pragma once

#include <string>

namespace korvane::shell {

// Starts Qt with nothing but the program's name, opens the main window on the page beside the
// executable and runs until the window is closed. Returns the process's exit code.
int run_program(const char* program_name);

// What only a test build may ask of the window. The program users run passes none of it.
struct TestOptions {
  // host:port on loopback where the web engine serves its DevTools protocol, so that a test can
  // drive the page inside the real window's engine; empty: no such port.
  std::string devtools_address;
};

// run_program with test options; only test executables call it.
int run_program_for_test(const char* program_name, const TestOptions& options);

}  // namespace korvane::shell
