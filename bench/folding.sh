#!/usr/bin/env bash
# The preview's existence test both ways on exFAT through FUSE (a loop device), where a status of
# an absent name scans the folder: 5,000 files, free, held, few and case-only targets. Skipped,
# with the reason on standard error, where /dev/fuse, loop devices or the tools are missing.
set -euo pipefail
build="${KORVANE_BUILD:?}"
count=5000
skip() {
  echo "bench/folding.sh: skipped, $1" >&2
  exit 0
}
[ -e /dev/fuse ] || skip "/dev/fuse is missing"
[ -e /dev/loop-control ] || skip "no loop devices"
for tool in mkfs.exfat mount.exfat-fuse losetup umount; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
work=$(mktemp -d)
loop=""
cleanup() {
  mountpoint -q "$work/mnt" && umount "$work/mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 256M "$work/image"
loop=$(losetup -f --show "$work/image" 2>/dev/null) || skip "no loop device could be set up"
mkfs.exfat "$loop" >/dev/null
mkdir "$work/mnt"
mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1
mkdir "$work/mnt/d"
(cd "$work/mnt/d" && python3 -c "
for i in range($count):
    open('f%06d.txt' % i, 'w').close()
    if i % 2 == 0:
        open('g%06d.txt' % i, 'w').close()
")
"$build/bench/bench_existence" "$work/mnt/d" "$count" | sed 's/^preview/exFAT (FUSE): preview/'
