#!/usr/bin/env bash
# The real window under Xvfb with 10,000 and 100,000 files (KORVANE_WINDOW_COUNTS chooses others;
# 1000000 takes some minutes): folder chosen -> preview shown, keystroke -> updated preview and the
# parts of each, timed inside the page, against the runner's own time; the program's own part of a
# keystroke by stages; and the goals, each met or missed by how much.
set -euo pipefail
build="${KORVANE_BUILD:?}"
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$top/tests/web/node_modules/puppeteer-core" ]; then
  echo "window.sh: puppeteer-core missing (run scripts/setup)" >&2
  exit 1
fi
KORVANE_WINDOW_STAGES="$build/bench/bench_window_stages" exec node "$top/bench/window/window_bench.mjs" "$build/src/app/bench_window" \
  "$build/src/app/korvane-bridge" ${KORVANE_WINDOW_COUNTS:-10000 100000}
