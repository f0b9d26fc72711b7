// The desktop program from start to end.
#pragma once

namespace korvane::shell {

// Starts Qt with nothing but the program's name, opens the main window on the page beside the
// executable and runs until the window is closed. Returns the process's exit code.
int run_program(const char* program_name);

}  // namespace korvane::shell
