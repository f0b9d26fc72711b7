/*
 * Compares two URLs part by part and never looks at the fragment, so in-page anchors pass.
 */
#include "shell/page_policy.hpp"

namespace korvane::shell {

bool is_own_page(const QUrl& target, const QUrl& own) {
  if (!target.isValid() || !own.isValid()) return false;
  if (target.hasQuery() || !target.userInfo().isEmpty() || target.port() != own.port())
    return false;
  return target.scheme() == own.scheme() && target.host() == own.host() &&
         target.path() == own.path();
}

}  // namespace korvane::shell
