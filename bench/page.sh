#!/usr/bin/env bash
# The page in Chromium with a 100,000-row preview from the real runner: first frame after the
# answer arrives, scrolling to the end, and a keystroke while the rows are loaded.
set -euo pipefail
build="${KORVANE_BUILD:?}"
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$top/tests/web/node_modules/playwright-core" ]; then
  echo "page.sh: playwright-core missing (run scripts/setup)" >&2
  exit 1
fi
KORVANE_BRIDGE="$build/src/app/korvane-bridge" KORVANE_PAGE="$build/src/app/index.html" \
  exec node "$top/bench/page/page_bench.mjs" 100000
