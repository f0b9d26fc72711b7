// The headless bridge: one request per line on standard input, {"op": NAME, "args": [...]}, and
// exactly one answer per line on standard output, {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}. It never stops on bad input and ends with 0 at end of input.
#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/api.hpp"
#include "app/runner.hpp"

namespace {

#ifndef _WIN32
// SIGTERM (shutdown, kill), SIGHUP and SIGINT while a request is answered: a rename in progress
// puts back what it has parked or, once placing, finishes; its answer is written, and then the
// runner ends by the signal as it would have. Between requests the signal ends it at once.
std::atomic<int> quit_signal{0};
std::atomic<bool> answering{false};

[[noreturn]] void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  ::_exit(128 + sig);
}

void on_quit_signal(int sig) {
  quit_signal.store(sig);
  if (!answering.load()) end_by(sig);
  korvane::app::stop_for_quit();
}

void quit_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

void end_if_asked() {
  if (const int sig = quit_signal.load(); sig != 0) end_by(sig);
}
#else
void quit_on_signals() {}
void end_if_asked() {}
std::atomic<bool> answering{false};
#endif

}  // namespace

int main() {
  quit_on_signals();
#ifdef __GLIBC__
  // A preview of 100,000 rows reads a request of ten megabytes and builds as many again in rows
  // and answer, much of it in blocks the allocator would map and unmap one by one, each page then
  // faulted in afresh. Kept on the heap, in larger steps and given back only past a larger free
  // end, freed blocks serve the next ones already in memory (a fifth fewer page faults for such a
  // preview); the answers are the same.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
#ifdef _WIN32
  // Requests and answers are bytes: without this the C runtime writes CR LF for every LF and
  // takes a 0x1A byte for the end of the input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    answering.store(true);
    end_if_asked();
    std::string out = korvane::app::answer_line(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    answering.store(false);
    end_if_asked();
  }
  return 0;
}
