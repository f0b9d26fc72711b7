#!/usr/bin/env bash
# The desktop program's start: the time from launching it to the first call of a page answered,
# and the peak resident memory once the real page has loaded and sits idle. Runs under Xvfb.
#
# For the time, a copy of the program gets a minimal page beside it whose first act is one call
# (open_folder of its own folder); the desktop's opener is replaced on PATH by a recorder of the
# clock, so the moment the call reaches the desktop is the moment measured (the answer follows it
# at once). Median of several cold-ish starts (same machine, warm file cache).
set -euo pipefail
build="${KORVANE_BUILD:?}"
program="$build/src/app/korvane"
runs=7
work=$(mktemp -d)
background=()
cleanup() {
  for p in "${background[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
background+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

mkdir -p "$work/app" "$work/bin" "$work/home" "$work/tmp" "$work/run"
chmod 700 "$work/run"
cp "$program" "$work/app/korvane"
cat >"$work/app/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>start</title></head>
<body><script src="start.js"></script></body></html>
HTML
cat >"$work/app/start.js" <<'JS'
new QWebChannel(qt.webChannelTransport, (channel) => {
  const here = decodeURIComponent(new URL('.', location.href).pathname);
  channel.objects.korvane.call(1, 'open_folder', JSON.stringify([here]));
});
JS
cat >"$work/bin/xdg-open" <<'SH'
#!/bin/sh
date +%s%N >>"$KV_OPEN_LOG"
SH
chmod +x "$work/bin/xdg-open"

run_env() {
  exec env -i DISPLAY="$display" HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/run" \
    PATH="$work/bin:/usr/bin:/bin" LANG=C.UTF-8 KV_OPEN_LOG="$work/opened" "$@"
}
stop() {  # stop PID: the program and its web engine helpers
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

times=()
for _ in $(seq "$runs"); do
  : >"$work/opened"
  t0=$(date +%s%N)
  run_env "$work/app/korvane" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do [ -s "$work/opened" ] && break; sleep 0.01; done
  [ -s "$work/opened" ] || { echo "startup: the page's call was not answered" >&2; exit 1; }
  times+=("$(( ($(head -n1 "$work/opened") - t0) / 1000000 ))")
  stop "$pid"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
best=$(printf '%s\n' "${times[@]}" | sort -n | head -n1)
printf 'startup to first call answered (median of %d)\tminimal page\t%d ms\t1500 ms (goal)\t%.2f\n' \
  "$runs" "$median" "$(awk "BEGIN{print $median / 1500}")"
printf 'startup to first call answered (best of %d)\tminimal page\t%d ms\t1500 ms (goal)\t%.2f\n' \
  "$runs" "$best" "$(awk "BEGIN{print $best / 1500}")"

# Memory: the program as built, on its real page, left idle.
run_env "$program" >/dev/null 2>&1 &
pid=$!
sleep 6
tree() {  # the pid and all its descendants
  echo "$1"
  for c in $(pgrep -P "$1" || true); do tree "$c"; done
}
kib() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status" 2>/dev/null || true; }
main_peak=$(kib "$pid" VmHWM)
all_peak=0
all_now=0
count=0
for p in $(tree "$pid"); do
  h=$(kib "$p" VmHWM)
  r=$(awk '$1 == "Pss:" {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)
  [ -n "$h" ] && [ -n "$r" ] || continue
  all_peak=$((all_peak + h))
  all_now=$((all_now + r))
  count=$((count + 1))
done
stop "$pid"
printf 'peak RSS, idle on the real page: main process\treal page\t%.1f MiB\t-\t-\n' \
  "$(awk "BEGIN{print $main_peak / 1024}")"
printf 'peak RSS, idle on the real page: all %d processes (sum of peaks)\treal page\t%.1f MiB\t-\t-\n' \
  "$count" "$(awk "BEGIN{print $all_peak / 1024}")"
# Shared pages counted once, split among the processes that share them.
printf 'PSS, idle on the real page: all %d processes (now)\treal page\t%.1f MiB\t-\t-\n' \
  "$count" "$(awk "BEGIN{print $all_now / 1024}")"
