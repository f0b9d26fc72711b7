#!/usr/bin/env bash
# The real window's memory under Xvfb (all its processes, proportional set size): idle, and with
# 100,000 files listed and previewed, against the goals. KORVANE_MEMORY_COUNTS sets the sizes;
# KORVANE_MEMORY_APPLY=1 also applies the batch and times each step (the million-file run:
# KORVANE_MEMORY_COUNTS=1000000 KORVANE_MEMORY_APPLY=1); KORVANE_ENGINE_FLAGS adds web engine
# switches for a comparison (bench/window/window_memory.mjs).
set -euo pipefail
build="${KORVANE_BUILD:?}"
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$top/tests/web/node_modules/puppeteer-core" ]; then
  echo "window_memory.sh: puppeteer-core missing (run scripts/setup)" >&2
  exit 1
fi
exec node "$top/bench/window/window_memory.mjs" "$build/src/app/bench_window" \
  "$build/src/app/korvane-bridge" ${KORVANE_MEMORY_APPLY:+--apply} ${KORVANE_MEMORY_COUNTS:-100000}
