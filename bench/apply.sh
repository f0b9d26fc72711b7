#!/usr/bin/env bash
# apply_rename of a rotation (every file moves twice) in one directory of 10,000 and 100,000
# files, against a C loop doing the floor (one existence test and two renameat2 per file) and
# against Debian's rename(1) (perl) renaming the same files once each. Then, on the same tree, every
# file renamed once without a contested name (f<N>.txt -> g<N>.txt: one move per file) by the
# runner, by rename(1) and by mmv. Best of several interleaved runs; the directory is on the
# temporary folder's file system, warm in the cache.
set -euo pipefail
build="${KORVANE_BUILD:?}"
bench="$build/bench/bench_apply"
runner="$build/src/app/korvane-bridge"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

min() {  # the smaller of two times; the first may be empty
  if [ -z "$1" ] || awk "BEGIN{exit !($2 < $1)}"; then echo "$2"; else echo "$1"; fi
}
wall() {  # runs the command with stdin from $1, prints its wall time in milliseconds
  local input=$1 t0
  shift
  t0=$(date +%s%N)
  "$@" <"$input" >/dev/null
  echo "$(( ($(date +%s%N) - t0) / 1000 ))" | awk '{printf "%.1f", $1 / 1000}'
}
runner_once() {  # the request in $req
  local out
  out=$("$runner" <"$req")
  case "$out" in *'"renamed":'"$count"*) ;; *) echo "runner failed: ${out:0:300}" >&2; kill -TERM $$ ;; esac
}
timed_runner() {
  local t0
  t0=$(date +%s%N)
  runner_once
  echo "$(( ($(date +%s%N) - t0) / 1000 ))" | awk '{printf "%.1f", $1 / 1000}'
}
perl_once() {  # f -> g once each, timed; then back, not timed
  local t
  t=$(wall "$names_f" rename -0 's/\/f([0-9]+\.txt)$/\/g$1/')
  [ -e "$dir/g0000000.txt" ] && [ ! -e "$dir/f0000000.txt" ] || {
    echo "rename(1) did not rename" >&2
    kill -TERM $$
  }
  rename -0 's/\/g([0-9]+\.txt)$/\/f$1/' <"$names_g"
  echo "$t"
}
runner_fg_once() {  # f -> g once each through the runner, timed; then back, not timed
  local t
  t=$(req="$req_fg" timed_runner)
  [ -e "$dir/g0000000.txt" ] && [ ! -e "$dir/f0000000.txt" ] || {
    echo "the runner did not rename" >&2
    kill -TERM $$
  }
  rename -0 's/\/g([0-9]+\.txt)$/\/f$1/' <"$names_g"
  echo "$t"
}
mmv_once() {  # f -> g once each, timed; then back, not timed
  local t
  t=$(wall /dev/null mmv "$dir/f*.txt" "$dir/g#1.txt")
  [ -e "$dir/g0000000.txt" ] && [ ! -e "$dir/f0000000.txt" ] || {
    echo "mmv did not rename" >&2
    kill -TERM $$
  }
  rename -0 's/\/g([0-9]+\.txt)$/\/f$1/' <"$names_g"
  echo "$t"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

for count in 10000 100000; do
  runs=5
  [ "$count" -ge 100000 ] && runs=3
  dir="$work/d$count"
  mkdir "$dir"
  "$bench" make "$dir" "$count"
  req="$work/req$count"
  "$bench" request "$dir" "$count" >"$req"
  names_f="$work/f$count" names_g="$work/g$count" req_fg="$work/fg$count"
  python3 -c "
import json, sys
d, n = sys.argv[1], int(sys.argv[2])
open(sys.argv[3], 'w').write(''.join(f'{d}/f{i:07d}.txt\0' for i in range(n)))
open(sys.argv[4], 'w').write(''.join(f'{d}/g{i:07d}.txt\0' for i in range(n)))
items = [{'path': f'{d}/f{i:07d}.txt', 'new': f'g{i:07d}.txt'} for i in range(n)]
open(sys.argv[5], 'w').write(json.dumps({'op': 'apply_rename', 'args': [items]}) + '\n')
" "$dir" "$count" "$names_f" "$names_g" "$req_fg"

  # Interleaved, so that a slow spell of the machine does not fall on one contender alone.
  floor="" ours="" through="" perl=""
  for _ in $(seq "$runs"); do
    floor=$(min "$floor" "$("$bench" floor "$dir" "$count")")
    ours=$(min "$ours" "$("$bench" ours "$dir" "$count")")
    through=$(min "$through" "$(timed_runner)")
    perl=$(min "$perl" "$(perl_once)")
  done
  printf 'apply_rename rotation in process vs C floor (stat + 2 renameat2 per file)\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$ours" "$floor" "$(ratio "$ours" "$floor")"
  printf 'apply_rename rotation through the runner (JSON in and out) vs C floor\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$through" "$floor" "$(ratio "$through" "$floor")"
  printf 'apply_rename rotation through the runner (2 moves per file) vs rename(1) once each\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$through" "$perl" "$(ratio "$through" "$perl")"

  # The same tree renamed once, no name contested: the runner moves each file once, as they do.
  ours_fg="" perl_fg="" mmv_fg=""
  for _ in $(seq "$runs"); do
    ours_fg=$(min "$ours_fg" "$(runner_fg_once)")
    perl_fg=$(min "$perl_fg" "$(perl_once)")
    mmv_fg=$(min "$mmv_fg" "$(mmv_once)")
  done
  faster=$(min "$perl_fg" "$mmv_fg")
  printf 'apply_rename f->g, none contested, through the runner vs rename(1)\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$ours_fg" "$perl_fg" "$(ratio "$ours_fg" "$perl_fg")"
  printf 'apply_rename f->g, none contested, through the runner vs mmv\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$ours_fg" "$mmv_fg" "$(ratio "$ours_fg" "$mmv_fg")"
  printf 'apply_rename f->g, none contested, through the runner vs the faster of the two\t%d files\t%s ms\t%s ms\t%s\n' \
    "$count" "$ours_fg" "$faster" "$(ratio "$ours_fg" "$faster")"
  rm -rf "$dir"
done
