#!/usr/bin/env python3
"""The SIGKILL test of kill_test.py on a batch where most files go straight to their new names:
of 10,000 files, two in three are renamed f<N>.txt -> g<N>.txt (uncontested: one move each, in
phase 1), and every third takes part in one rotation (parked and placed). After each kill every
file must be under its old name, its new name or its temporary name, with the same inodes and
nothing else in the folder; the page's recovery then brings back every parked file.

usage: kill_direct_test.py BRIDGE [seed]
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_test  # noqa: E402  (its checks, run on another batch)

N = kill_test.N
ROTATED = [i for i in range(N) if i % 3 == 0]
NEXT = {ROTATED[k]: ROTATED[(k + 1) % len(ROTATED)] for k in range(len(ROTATED))}


def new_name(i):
    return kill_test.name(NEXT[i]) if i in NEXT else f"g{i:05d}.txt"


def setup():
    d, inodes, _ = original_setup()
    items = [{"path": os.path.join(d, kill_test.name(i)), "new": new_name(i)} for i in range(N)]
    request = (kill_test.json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode()
    return d, inodes, request


def check(d, inodes, markers_allowed=True):
    """kill_test's check, with each file's own new name."""
    problems, temps, seen = [], 0, set()
    for entry in os.scandir(d):
        st = entry.stat(follow_symlinks=False)
        i = inodes.get(st.st_ino)
        if i is None:
            problems.append(f"{entry.name}: not a file of the batch")
            continue
        if st.st_nlink != 1:
            problems.append(f"{entry.name}: file {i} has {st.st_nlink} names")
        seen.add(i)
        if entry.name == kill_test.temp_name(i):
            temps += 1
        elif entry.name not in (kill_test.name(i), new_name(i)):
            problems.append(f"file {i} is under {entry.name}")
        with open(entry.path) as f:
            if f.read() != str(i):
                problems.append(f"{entry.name}: content changed")
    if len(seen) != N:
        problems.append(f"{N - len(seen)} files are missing")
    return problems, temps, 0


original_setup = kill_test.setup
kill_test.setup = setup
kill_test.check = check

if __name__ == "__main__":
    failures = kill_test.kill_runs()
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)
