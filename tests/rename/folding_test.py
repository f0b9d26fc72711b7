#!/usr/bin/env python3
"""The preview's cases for file systems that fold names, on exFAT through FUSE: a 64 MB image on
a loop device, mounted with mount.exfat-fuse, named to the test program in KORVANE_FOLDING_DIR.

usage: folding_test.py PREVIEW_TEST

Skipped with a printed reason where /dev/fuse, loop devices or the tools are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

TEST = sys.argv[1]


def skip(why):
    print(f"exFAT through FUSE: skipped, {why}")
    sys.exit(0)


for need, why in (("/dev/fuse", "/dev/fuse is missing"),
                  ("/dev/loop-control", "no loop devices (/dev/loop-control is missing)")):
    if not os.path.exists(need):
        skip(why)
for tool in ("mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"):
    if shutil.which(tool) is None:
        skip(f"{tool} is not installed (scripts/setup installs it)")

work = tempfile.mkdtemp(prefix="korvane-folding-")
image, mnt = os.path.join(work, "image"), os.path.join(work, "mnt")
os.mkdir(mnt)
loop = None
mounted = False
code = 1
try:
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
    if r.returncode != 0:
        skip(f"no loop device could be set up: {r.stderr.strip()}")
    loop = r.stdout.strip()
    subprocess.run(["mkfs.exfat", loop], check=True, capture_output=True)
    subprocess.run(["mount.exfat-fuse", loop, mnt], check=True, capture_output=True)
    mounted = True
    env = dict(os.environ, KORVANE_FOLDING_DIR=mnt)
    r = subprocess.run([TEST, "--gtest_filter=FoldingFileSystem.*",
                        "--gtest_color=no"], env=env, capture_output=True, text=True)
    sys.stdout.write(r.stdout)
    sys.stderr.write(r.stderr)
    code = r.returncode
    if code == 0 and "SKIPPED" in r.stdout:
        print("folding_test: a case was skipped on exFAT")
        code = 1
finally:
    if mounted:
        subprocess.run(["umount", mnt], capture_output=True)
    if loop:
        subprocess.run(["losetup", "-d", loop], capture_output=True)
    shutil.rmtree(work, ignore_errors=True)
sys.exit(code)
