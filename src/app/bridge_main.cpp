// The headless bridge: one request per line on standard input, {"op": NAME, "args": [...]}, and
// exactly one answer per line on standard output, {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}. It never stops on bad input and ends with 0 at end of input.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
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

// The request lines of standard input, read in large blocks into one buffer: a preview's request
// is ten megabytes on one line, which a stream would read eight kilobytes and a system call at a
// time, copying the line as it grows. A line is answered as soon as its end has come (the window
// waits for each answer before it sends more); the last line needs no end.
class Lines {
 public:
  Lines() {
    // From a file, the whole of it is known ahead: the buffer is sized once.
    struct stat st {};
    if (::fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      grow(static_cast<std::size_t>(st.st_size) + 1);
      sized_ = true;
    }
  }

  // The next line, without its end; false at the end of the input.
  bool next(std::string_view& line) {
    for (;;) {
      const void* end =
          scanned_ < size_ ? std::memchr(data() + scanned_, '\n', size_ - scanned_) : nullptr;
      if (end != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(end) - data());
        line = std::string_view(data() + start_, at - start_);
        start_ = scanned_ = at + 1;
        return true;
      }
      scanned_ = size_;
      if (ended_) {
        if (start_ == size_) return false;
        line = std::string_view(data() + start_, size_ - start_);
        start_ = scanned_ = size_;
        return true;
      }
      fill();
    }
  }

  // Whether the next line, or the end of the input, can be had without waiting for more input:
  // held already, or (a file, or input ready at the other end) read at once.
  bool at_hand() const {
    if (ended_ || sized_) return true;
    if (scanned_ < size_ && std::memchr(data() + scanned_, '\n', size_ - scanned_) != nullptr)
      return true;
#ifdef _WIN32
    return false;
#else
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
#endif
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  char* data() const {
    return buffer_.get();
  }

  void grow(std::size_t capacity) {
    // realloc: a block at the end of the heap grows where it is, with nothing copied.
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    capacity_ = capacity;
  }

  // More of the input after what is held, the lines already answered let go first.
  void fill() {
    if (start_ > 0) {
      std::memmove(data(), data() + start_, size_ - start_);
      size_ -= start_;
      scanned_ -= start_;
      start_ = 0;
    }
    // Sized from the file, the buffer takes it whole; else it doubles, so a long line is copied
    // as often as its length doubles.
    if (size_ == capacity_ || (!sized_ && capacity_ - size_ < kBlock))
      grow(std::max(capacity_ * 2, size_ + kBlock));
    for (;;) {
#ifdef _WIN32
      const int got =
          ::_read(0, data() + size_,
                  static_cast<unsigned>(std::min<std::size_t>(capacity_ - size_, 1u << 30)));
#else
      const ssize_t got = ::read(0, data() + size_, capacity_ - size_);
#endif
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;  // the end, or an input that cannot be read: as the end
        return;
      }
      size_ += static_cast<std::size_t>(got);
      return;
    }
  }

  static constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;     // bytes held
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // no line's end before this
  bool ended_ = false;
  bool sized_ = false;
};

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
#ifdef __linux__
  // A pipe carries 64 kB at a time unless asked for more: a request or an answer of megabytes then
  // crosses in hundreds of turns between the caller and the runner, each a wait on a busy machine.
  // A megabyte at a time (the system's usual limit), they cross in a few. Where the system
  // refuses (not a pipe, or over the user's share), the pipe stays as it was.
  for (const int fd : {0, 1}) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
#ifdef _WIN32
  // Requests and answers are bytes: without this the C runtime writes CR LF for every LF and
  // takes a 0x1A byte for the end of the input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Lines lines;
  std::string_view line;
  std::vector<std::string> pieces;
  // What the last answer was made from, let go before the runner waits for more input, or else
  // once the next line has come: at the end of the input the system takes it back with the rest
  // of the process, at once, instead of a free for every row first (milliseconds at 100,000
  // rows). Held from a global so that a leak checker sees it reachable.
  static auto* const last = new korvane::app::Workings;
  while (lines.next(line)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    answering.store(true);
    end_if_asked();
    last->reset();
    korvane::app::answer_pieces(line, pieces, last);
    pieces.back() += '\n';
    for (const std::string& piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fflush(stdout);
    pieces.clear();
    if (!lines.at_hand()) last->reset();
    answering.store(false);
    end_if_asked();
  }
  return 0;
}
