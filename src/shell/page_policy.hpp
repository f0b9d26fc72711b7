// Where the page may go: nowhere but itself.
#pragma once

#include <QUrl>

namespace korvane::shell {

// Whether navigating to `target` stays on the page `own`: the same scheme, host and path, with at
// most a different fragment. Anything else (another file, a query, a remote, file or data URL) is
// not.
bool is_own_page(const QUrl& target, const QUrl& own);

}  // namespace korvane::shell
