// Root may read everything, so a test that needs a real refusal of access gives up root for the
// scope of this object (as user nobody) and takes it back at the end. POSIX only: on Windows (and
// under Wine) a refusal of access is not something a test can produce this way.
#pragma once

#ifndef _WIN32
#include <unistd.h>

namespace korvane::testing {

class Unprivileged {
 public:
  Unprivileged() {
    if (::geteuid() == 0) active_ = ::seteuid(65534) == 0;
  }
  ~Unprivileged() {
    if (active_) (void)::seteuid(0);
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

  // Whether the refusal can be shown: privileges dropped, or never held.
  bool ok() const { return active_ || ::geteuid() != 0; }

 private:
  bool active_ = false;
};

}  // namespace korvane::testing
#endif
