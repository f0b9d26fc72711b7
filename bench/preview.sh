#!/usr/bin/env bash
# preview_rename of 100,000 records of one real directory, in process and through the bridge.
set -euo pipefail
build="${KORVANE_BUILD:?}"
count=100000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && python3 -c "
import os
for i in range($count):
    open('f%06d.txt' % i, 'w').close()
    if i % 2 == 0:
        open('g%06d.txt' % i, 'w').close()
")
"$build/bench/bench_preview" "$dir" "$count"
# The existence test both ways on this folder (ext4 or tmpfs: a status each, the row's own files
# left out once one lookup in the folder answered; bench/folding.sh does the same on exFAT).
"$build/bench/bench_existence" "$dir" "$count"
# Through the bridge: JSON in and out included. The share of JSON is the bridge time less the
# in-process time.
req="$dir.req"
"$build/bench/bench_preview" "$dir" "$count" --request >"$req"
# Each round also runs the preview without JSON once in a fresh process (bench_preview --cold),
# so that the bridge, a fresh process too, can be set beside the same work as new as itself.
best=""
cold=""
for _ in 1 2 3; do
  t0=$(date +%s%N)
  "$build/src/app/korvane-bridge" <"$req" >/dev/null
  t=$(( ($(date +%s%N) - t0) / 1000000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  c=$("$build/bench/bench_preview" "$dir" "$count" --cold)
  if [ -z "$cold" ] || python3 -c "import sys; sys.exit(0 if $c < $cold else 1)"; then cold=$c; fi
done
inproc=$("$build/bench/bench_preview" "$dir" "$count")
whole=$(echo "$inproc" | sed -n 1p | cut -f3 | tr -d ' ms')
core=$(echo "$inproc" | sed -n 2p | cut -f3 | tr -d ' ms')
printf 'preview_rename through the bridge (JSON in and out)\t%d files\t%s ms\t%s ms in process\t%s\n' \
  "$count" "$best" "$whole" "$(python3 -c "print(f'{$best/$whole:.2f}')")"
printf 'preview_rename through the bridge, against no JSON (goal at most 1.3x)\t%d files\t%s ms\t%s ms in process\t%s\n' \
  "$count" "$best" "$core" "$(python3 -c "print(f'{$best/$core:.2f}')")"
printf 'preview_rename through the bridge, against no JSON in a fresh process (goal at most 1.3x)\t%d files\t%s ms\t%s ms in a fresh process\t%s\n' \
  "$count" "$best" "$cold" "$(python3 -c "print(f'{$best/$cold:.2f}')")"
rm -f "$req"
# Where the rest goes: the runner's path in process, part by part.
"$build/bench/bench_preview" "$dir" "$count" --parts
