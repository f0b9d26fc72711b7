#!/usr/bin/env python3
"""A 10,000-file rotation through the headless runner, killed with SIGKILL at random moments;
then the same for a rotation of 2,000 names of 254 bytes, too long for the temporary-name prefix.

usage: kill_test.py BRIDGE [seed]

After each kill every file of the batch must be under its old name, its new name or its
temporary name (which names its old name and position), or, for a long name, under its old name
inside its own parking folder ".__kv_<position>__"; the directory holds exactly the same files as
before (same inodes, none replaced, none with a second name) and nothing else: no journal, no
other file, at most an empty parking folder. The moments are spread over the time a full run
takes, and the test insists that some kills land in the middle of a run, or it would prove
nothing.
"""
import json
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BRIDGE = sys.argv[1]
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 30)
N = 10000
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
LONG = False  # names of 254 bytes


def name(i):
    return f"f{i:05d}" + ("L" * 244 if LONG else "") + ".txt"


def setup():
    d = tempfile.mkdtemp(prefix="korvane-kill-")
    inodes = {}
    for i in range(N):
        p = os.path.join(d, name(i))
        with open(p, "w") as f:
            f.write(str(i))
        inodes[os.lstat(p).st_ino] = i
    items = [{"path": os.path.join(d, name(i)), "new": name((i + 1) % N)} for i in range(N)]
    request = (json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode()
    return d, inodes, request


def start(request):
    p = subprocess.Popen([BRIDGE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=ENV)
    p.stdin.write(request)
    p.stdin.flush()
    return p


def check(d, inodes):
    """Returns (problems, how many files were under their temporary names)."""
    problems, temps, seen = [], 0, set()
    entries = []
    for entry in os.scandir(d):
        m = re.fullmatch(r"\.__kv_(\d+)__", entry.name)
        if m and entry.is_dir(follow_symlinks=False):
            inside = list(os.scandir(entry.path))
            if len(inside) > 1 or (inside and inside[0].name != name(int(m.group(1)))):
                problems.append(f"{entry.name} holds {[e.name for e in inside]}")
            for e in inside:
                entries.append((e, True))
        else:
            entries.append((entry, False))
    for entry, boxed in entries:
        st = entry.stat(follow_symlinks=False)
        i = inodes.get(st.st_ino)
        if i is None:
            problems.append(f"{entry.name}: not a file of the batch")
            continue
        if st.st_nlink != 1:
            problems.append(f"{entry.name}: file {i} has {st.st_nlink} names")
        seen.add(i)
        if boxed or entry.name == f".__kv_{i}__{name(i)}":
            temps += 1
        elif entry.name not in (name(i), name((i + 1) % N)):
            problems.append(f"file {i} is under {entry.name}")
        with open(entry.path) as f:
            if f.read() != str(i):
                problems.append(f"{entry.name}: content changed")
    if len(seen) != N:
        problems.append(f"{N - len(seen)} files are missing")
    return problems, temps


def main():
    global N, LONG
    failures = kill_runs()
    N, LONG = 2000, True
    failures += kill_runs()
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


def kill_runs():
    rnd = random.Random(SEED)
    d, inodes, request = setup()
    t0 = time.monotonic()
    p = start(request)
    out, _ = p.communicate(timeout=600)
    full = time.monotonic() - t0
    answer = json.loads(out.decode().splitlines()[0])
    assert answer["ok"] and answer["value"]["renamed"] == N, answer
    problems, temps = check(d, inodes)
    assert not problems and temps == 0, problems[:5]
    shutil.rmtree(d)
    print(f"seed {SEED}: a full run takes {full * 1000:.0f} ms")

    failures, middle, trials = [], 0, 0
    while trials < 6 or (middle < 3 and trials < 30):
        trials += 1
        d, inodes, request = setup()
        delay = rnd.uniform(0.05, 0.95) * full
        p = start(request)
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
        p.wait()
        problems, temps = check(d, inodes)
        print(f"kill after {delay * 1000:.1f} ms: {temps} files under temporary names"
              + (f", {len(problems)} problems" if problems else ""))
        if 0 < temps:
            middle += 1
        failures += [f"kill after {delay * 1000:.1f} ms: {x}" for x in problems[:10]]
        shutil.rmtree(d)
    if middle < 3:
        failures.append(f"only {middle} of {trials} kills landed in the middle of a run")
    return failures


if __name__ == "__main__":
    sys.exit(main())
