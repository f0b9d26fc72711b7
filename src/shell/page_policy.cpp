#include "shell/page_policy.hpp"

namespace korvane::shell {

bool is_own_page(const QUrl& target, const QUrl& own) {
  if (!target.isLocalFile() || !own.isLocalFile()) return false;
  if (target.hasQuery() || !target.host().isEmpty()) return false;
  return target.toLocalFile() == own.toLocalFile();
}

}  // namespace korvane::shell
