#!/usr/bin/env bash
# list_folder over 100,000 files in one folder and over a tree of 10,000 folders of 10 files: in
# process and through the bridge (JSON out included), against `find -type f -printf '%s\n'` on the
# same tree, the cache warm. Also the bridge's peak resident memory and system calls per file.
set -euo pipefail
build="${KORVANE_BUILD:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, sys
root = sys.argv[1]
flat = os.path.join(root, "flat")
os.mkdir(flat)
for i in range(100000):
    with open(os.path.join(flat, "Photo_%06d.jpg" % i), "wb") as f:
        f.write(b"x" * (i % 7))
tree = os.path.join(root, "tree")
for a in range(100):
    for b in range(100):
        d = os.path.join(tree, "d%02d" % a, "e%02d" % b)
        os.makedirs(d)
        for k in range(10):
            open(os.path.join(d, "f%d.txt" % k), "wb").close()
PY

# Best wall time of five runs of a command, in milliseconds.
best_ms() {
  local best="" t0 t
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t=$((($(date +%s%N) - t0) / 1000000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
ratio() { python3 -c "print(f'{$1/max($2,1):.2f}')"; }

bridge="$build/src/app/korvane-bridge"
for what in flat tree; do
  dir="$work/$what"
  sub=0 json=false size="100000 files in one folder"
  if [ "$what" = tree ]; then sub=1 json=true size="10000 folders x 10 files"; fi
  find "$dir" -type f -printf '%s\n' >/dev/null  # warm the cache
  ref=$(best_ms find "$dir" -type f -printf '%s\n')
  ours=$("$build/bench/bench_listing" "$dir" "$sub" 5 | cut -f1)
  printf 'list_folder in process\t%s\t%s ms\t%s ms find\t%s\n' "$size" "$ours" "$ref" \
    "$(ratio "$ours" "$ref")"
  if [ -x "$bridge" ]; then
    req="{\"op\":\"list_folder\",\"args\":[\"$dir\",$json]}"
    via=$(best_ms sh -c "echo '$req' | '$bridge'")
    printf 'list_folder through the bridge (JSON out)\t%s\t%s ms\t%s ms find\t%s\n' "$size" \
      "$via" "$ref" "$(ratio "$via" "$ref")"
  fi
done

dir="$work/flat"
req="{\"op\":\"list_folder\",\"args\":[\"$dir\",false]}"
if [ -x "$bridge" ] && [ -x /usr/bin/time ]; then
  kb=$(echo "$req" | /usr/bin/time -f '%M' "$bridge" 2>&1 >/dev/null | tail -1)
  printf 'bridge peak resident memory, list_folder\t100000 files\t%s MB\t100 MB goal\t%s\n' \
    "$((kb / 1024))" "$(ratio "$kb" 102400)"
fi
if command -v strace >/dev/null; then
  # System calls of the in-process listing (one run) against find's, per file.
  per_file() { python3 -c "print(f'{$1/100000:.2f}')"; }
  ours=$(strace -f -c -o /dev/stdout "$build/bench/bench_listing" "$dir" 0 1 2>/dev/null |
    awk '$NF=="total"{print $(NF-2)}')
  ref=$(strace -f -c -o /dev/stdout find "$dir" -type f -printf '%s\n' 2>/dev/null |
    awk '$NF=="total"{print $(NF-2)}')
  printf 'system calls per file, list_folder\t100000 files\t%s\t%s find\t%s\n' \
    "$(per_file "$ours")" "$(per_file "$ref")" "$(ratio "$ours" "$ref")"
fi
