// The desktop program's entry. Its only arguments are --help and --version, answered here before
// anything of Qt starts (they must work where no display is); every other argument is ignored, as
// the program takes nothing from its command line.
#include <cstdio>
#include <cstring>

#include "shell/program.hpp"

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION is set by the build"
#endif

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "Usage: korvane [--help | --version]\n"
          "\n"
          "Opens the Korvane window, in which many files are renamed at once: rules, a live\n"
          "preview of every new name and conflict, and a two-phase rename.\n"
          "\n"
          "  --help     print this text and exit\n"
          "  --version  print the version and exit\n");
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvane %s\n", KORVANE_VERSION);
      return 0;
    }
  }
  return korvane::shell::run_program(argv[0]);
}
