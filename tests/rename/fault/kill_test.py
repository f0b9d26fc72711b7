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


def temp_name(i):
    """The temporary name of file i: the prefix and as much of its name as fits in 255 bytes."""
    prefix = f".__kv_{i}__"
    return prefix + name(i)[:255 - len(prefix)]


def check(d, inodes, markers_allowed=True):
    """Returns (problems, how many files were under their temporary names, leftover folders)."""
    problems, temps, seen, folders = [], 0, set(), 0
    for entry in os.scandir(d):
        m = re.fullmatch(r"\.__kv_(\d+)__", entry.name)
        if m and entry.is_dir(follow_symlinks=False):
            # The folder that keeps a long name while its file is parked: empty, or holding one
            # empty folder named after the file of that position.
            folders += 1
            inside = list(os.scandir(entry.path))
            i = int(m.group(1))
            if not LONG or not markers_allowed or len(inside) > 1 or (inside and (
                    inside[0].name != name(i) or not inside[0].is_dir(follow_symlinks=False)
                    or os.listdir(inside[0].path))):
                problems.append(f"{entry.name} holds {[e.name for e in inside]}")
            continue
        st = entry.stat(follow_symlinks=False)
        i = inodes.get(st.st_ino)
        if i is None:
            problems.append(f"{entry.name}: not a file of the batch")
            continue
        if st.st_nlink != 1:
            problems.append(f"{entry.name}: file {i} has {st.st_nlink} names")
        seen.add(i)
        if entry.name == temp_name(i):
            temps += 1
            if LONG and not os.path.isdir(os.path.join(d, f".__kv_{i}__", name(i))):
                problems.append(f"{entry.name}: its whole name is kept nowhere")
        elif entry.name not in (name(i), name((i + 1) % N)):
            problems.append(f"file {i} is under {entry.name}")
        with open(entry.path) as f:
            if f.read() != str(i):
                problems.append(f"{entry.name}: content changed")
    if len(seen) != N:
        problems.append(f"{N - len(seen)} files are missing")
    return problems, temps, folders


def recover_as_the_page_does(d, inodes):
    """The page's recovery: every file under a temporary name is asked back under the name its
    temporary name shows. Afterwards each file whose old name is free is under it (the whole
    name), and the rest are where they were."""
    items = []
    for entry in os.scandir(d):
        m = re.fullmatch(r"\.__kv_(\d+)__(.+)", entry.name, re.S)
        if m and entry.is_file(follow_symlinks=False):
            items.append({"path": entry.path, "new": m.group(2)})
    if not items:
        return []
    p = start((json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode())
    out, _ = p.communicate(timeout=600)
    answer = json.loads(out.decode().splitlines()[0])
    problems, _, _ = check(d, inodes)
    # A file whose old name another file of the batch has taken meanwhile stays where it is.
    for i in inodes.values():
        if os.path.exists(os.path.join(d, temp_name(i))) and \
                not os.path.exists(os.path.join(d, name(i))):
            problems.append(f"file {i} still under its temporary name after the recovery, though "
                            f"its old name is free: {str(answer)[:300]}")
    return problems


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
    problems, temps, folders = check(d, inodes, markers_allowed=False)
    assert not problems and temps == 0 and folders == 0, problems[:5]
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
        problems, temps, folders = check(d, inodes)
        if not problems:
            problems = recover_as_the_page_does(d, inodes)
        print(f"kill after {delay * 1000:.1f} ms: {temps} files under temporary names"
              + (f", {folders} folders keeping long names" if folders else "")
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
