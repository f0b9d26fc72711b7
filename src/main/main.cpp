// The desktop program's entry. It reads nothing from its command line.
#include "shell/program.hpp"

int main(int, char** argv) {
  return korvane::shell::run_program(argv[0]);
}
