#!/usr/bin/env bash
# The Windows core under Wine (built by scripts/test-windows --build-only): list_folder with
# subfolders of one chain of folders 100, 200, 400 and 800 levels deep (a file at each level),
# through korvane-bridge.exe. Each level is a folder "d": the deepest path is about 1,700
# characters long, past MAX_PATH and within the Linux host's own limit on a path. Best of three
# runs, each a start of the runner (about a second of it is Wine starting the program, measured
# as the row "start").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bridge="${KORVANE_WINDOWS_BUILD:-$top/build/windows-cross}/src/app/korvane-bridge.exe"
[ -f "$bridge" ] || { echo "bench/windows.sh: no $bridge (run scripts/test-windows --build-only)" >&2; exit 1; }
export WINEPREFIX=${KORVANE_WINEPREFIX:-$("$top/scripts/test-windows" --print-prefix)}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -f "$WINEPREFIX/system.reg" ] || { echo "bench/windows.sh: no Wine prefix $WINEPREFIX" >&2; exit 1; }
"$wineserver" -p || [ $? -eq 2 ]
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1
work=$(mktemp -d)

best_ms() {
  local best="" t0 t
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t=$((($(date +%s%N) - t0) / 1000000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
call() { echo "$1" | "$wine" "$bridge"; }

printf 'start (list_folder of an empty folder)\t%s ms\n' \
  "$(best_ms call "{\"op\":\"list_folder\",\"args\":[\"Z:$work\",false]}")"
for depth in 100 200 400 800; do
  root="$work/deep$depth"
  python3 - "$root" "$depth" <<'PY'
import os, sys
path = sys.argv[1]
os.mkdir(path)
for i in range(int(sys.argv[2])):
    path = os.path.join(path, "d")
    os.mkdir(path)
    open(os.path.join(path, "f%d" % i), "w").close()
PY
  dos="Z:${root//\//\\\\}"
  printf 'list_folder, a chain of folders\t%s levels\t%s ms\n' "$depth" \
    "$(best_ms call "{\"op\":\"list_folder\",\"args\":[\"$dos\",true]}")"
done
