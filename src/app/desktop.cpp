/*
 * Holds one process-wide atomic pointer to the desktop, without owning it; registering again
 * replaces it.
 */
#include "app/desktop.hpp"

#include <atomic>

namespace korvane::app {
namespace {
std::atomic<Desktop*> g_desktop{nullptr};
}

void set_desktop(Desktop* desktop) {
  g_desktop.store(desktop);
}
Desktop* desktop() {
  return g_desktop.load();
}

}  // namespace korvane::app
