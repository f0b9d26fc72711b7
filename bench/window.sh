#!/usr/bin/env bash
# The real window under Xvfb with 20,000 and 100,000 files: folder chosen -> preview shown and
# keystroke -> updated preview, timed inside the page, against the runner's own time.
set -euo pipefail
build="${KORVANE_BUILD:?}"
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$top/tests/web/node_modules/puppeteer-core" ]; then
  echo "window.sh: puppeteer-core missing (run scripts/setup)" >&2
  exit 1
fi
exec node "$top/bench/window/window_bench.mjs" "$build/src/app/bench_window" \
  "$build/src/app/korvane-bridge" ${KORVANE_WINDOW_COUNTS:-20000 100000}
