#!/usr/bin/env python3
"""apply_rename through the headless runner on each path the no-replace rename can take, with
another program working in the same folder.

usage: paths_test.py BRIDGE

- Races: while a small batch runs, another process creates one of the batch's names (a new name,
  an old name freed for a moment, a temporary name) exclusively, starting at a moment spread over
  the run. After each run that process's file is intact, under the name it created, and every file
  of the batch is under its old or its new name, or under its temporary name where the answer says
  so; nothing else is left in the folder. Over each path of the rename: renameat2 with
  RENAME_NOREPLACE (tmpfs), the placeholder claimed before a plain rename (renameat2 made to
  answer EINVAL by strace, and with the plain rename held back), and exFAT through FUSE for real
  (a loop device and mount.exfat-fuse), where the system itself refuses the no-replace rename.
- The folder swapped for a link to another folder between the phases (the first move of phase 2
  held back by strace): nothing in the other folder moves, and the batch is finished where it was.
- Without a no-replace rename no second name (link) is ever made.
- On exFAT, a change of letter case alone is no conflict in the preview, and is applied; a
  put-back whose name a placement of the run holds under another letter case frees it first;
  names too long for the temporary-name prefix are swapped.
"""
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BRIDGE = sys.argv[1]
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer cannot run under ptrace
STAYED = "Geçici adda kaldı: "
failures = []


def call(op, args, strace=None):
    request = json.dumps({"op": op, "args": args}) + "\n"
    cmd = ([*strace_cmd(), *strace] if strace is not None else []) + [BRIDGE]
    p = subprocess.run(cmd, input=request.encode(), capture_output=True, env=ENV, timeout=120)
    lines = p.stdout.decode().splitlines()
    if p.returncode != 0 or len(lines) != 1:
        raise RuntimeError(f"runner failed ({p.returncode}): {p.stdout!r} {p.stderr!r}")
    answer = json.loads(lines[0])
    if not answer.get("ok"):
        raise RuntimeError(f"call failed: {answer}")
    return answer["value"]


def strace_cmd():
    return ["strace", "-f", "-qq", "-o", "/dev/null"]


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read_dir(d):
    out = {}
    for name in os.listdir(d):
        p = os.path.join(d, name)
        if os.path.isdir(p) and not os.path.islink(p):
            out[name] = "<dir>"
        else:
            with open(p) as f:
                out[name] = f.read()
    return out


# A swap, and a file moving to a free name.
ROWS = [("a", "b"), ("b", "a"), ("c", "d")]


def race_names():
    names = set()
    for i, (old, new) in enumerate(ROWS):
        names.update({old, new, f".__kv_{i}__{old}"})
    return sorted(names)


class Racer(threading.Thread):
    """Creates `name` in `d` exclusively, trying from `delay` seconds on until told to stop."""

    def __init__(self, d, name, delay):
        super().__init__()
        self.path, self.delay, self.created, self.done = os.path.join(d, name), delay, False, False

    def run(self):
        t_end = time.monotonic() + self.delay
        while time.monotonic() < t_end and not self.done:
            pass
        while not self.done:
            try:
                fd = os.open(self.path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
            except OSError:
                continue
            os.write(fd, b"racer")
            os.close(fd)
            self.created = True
            return


def empty(d):
    for entry in os.listdir(d):
        p = os.path.join(d, entry)
        shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.unlink(p)


def race(label, d, strace, duration, runs):
    names = race_names()
    rnd = random.Random(label)
    hits = 0
    for n in range(runs):
        empty(d)
        for old, _ in ROWS:
            write(os.path.join(d, old), old)
        target = names[n % len(names)]
        racer = Racer(d, target, rnd.uniform(0, duration))
        racer.start()
        items = [{"path": os.path.join(d, old), "new": new} for old, new in ROWS]
        try:
            value = call("apply_rename", [items], strace)
        finally:
            racer.done = True
            racer.join()
        hits += racer.created
        where = f"{label}, run {n}, racer on {target}"
        after = read_dir(d)
        if racer.created:
            if after.get(target) != "racer":
                failures.append(f"{where}: the other program's file was replaced: {after} {value}")
            after.pop(target, None)
        left = {e[len(STAYED):] for e in value.get("errors", []) if e.startswith(STAYED)}
        seen = set()
        old_new = {old: (i, new) for i, (old, new) in enumerate(ROWS)}
        for name, who in after.items():
            if who not in old_new:
                failures.append(f"{where}: {name} holds {who!r}: {value}")
                continue
            i, new = old_new[who]
            if who in seen:
                failures.append(f"{where}: {who} is under two names: {after}")
            seen.add(who)
            if name in (who, new):
                continue
            if name == f".__kv_{i}__{who}" and name in left:
                continue
            failures.append(f"{where}: {who} is under {name}: {value}")
        if seen != {old for old, _ in ROWS}:
            failures.append(f"{where}: files lost: {after} {value}")
    return hits


def timed(d, strace):
    empty(d)
    for old, _ in ROWS:
        write(os.path.join(d, old), old)
    items = [{"path": os.path.join(d, old), "new": new} for old, new in ROWS]
    t0 = time.monotonic()
    value = call("apply_rename", [items], strace)
    took = time.monotonic() - t0
    if value != {"success": True, "renamed": 3, "errors": [],
                 "message": "3 dosya yeniden adlandırıldı."}:
        failures.append(f"clean run: {value}")
    return took


def races_on_tmpfs():
    forms = [
        ("renameat2 no-replace", []),
        ("placeholder, then rename", ["-e", "inject=renameat2:error=EINVAL"]),
        # The plain rename held back 20 ms: a name claimed only by a test before it would be
        # taken by the other program in most runs.
        ("placeholder, rename held back",
         ["-e", "inject=renameat2:error=EINVAL", "-e", "inject=renameat:delay_enter=20000"]),
    ]
    for label, inject in forms:
        d = tempfile.mkdtemp(prefix="korvane-race-", dir="/dev/shm")
        try:
            strace = ["-e", "trace=renameat2,linkat,renameat", *inject] if inject else None
            duration = timed(d, strace)
            hits = race(label, d, strace, duration, 60)
            print(f"{label}: the other program took its name during {hits} of 60 runs")
        finally:
            shutil.rmtree(d)


def folder_swap():
    top = tempfile.mkdtemp(prefix="korvane-swap-")
    try:
        d, other = os.path.join(top, "batch"), os.path.join(top, "other")
        os.mkdir(d)
        os.mkdir(other)
        rows = [("a", "b"), ("b", "c"), ("c", "a")]
        for old, _ in rows:
            write(os.path.join(d, old), old)
        # The other folder holds files named like the batch's temporary names.
        for i, (old, _) in enumerate(rows):
            write(os.path.join(other, f".__kv_{i}__{old}"), "other")
        before_other = read_dir(other)
        items = [{"path": os.path.join(d, old), "new": new} for old, new in rows]
        # The program is stopped right after its third renameat2, the last of phase 1, while the
        # folder is swapped for a link to the other folder, and then let go on.
        trace = os.path.join(top, "trace")
        request = json.dumps({"op": "apply_rename", "args": [items]}) + "\n"
        p = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", trace, "-e", "trace=renameat2", "-e", "signal=SIGSTOP",
             "-e", "inject=renameat2:signal=SIGSTOP:when=3", BRIDGE],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        p.stdin.write(request.encode())
        p.stdin.flush()
        stopped = None
        while stopped is None and p.poll() is None:
            if os.path.exists(trace):
                with open(trace) as f:
                    stopped = re.search(r"^(\d+) +--- stopped by SIGSTOP ---$", f.read(), re.M)
            time.sleep(0.01)  # a poll, not a wait for time to pass
        if stopped is None:
            failures.append(f"folder swap: the program was not stopped: {p.communicate()}")
            return
        parked = [f".__kv_{i}__{o}" for i, (o, _) in enumerate(rows)]
        if sorted(os.listdir(d)) != sorted(parked):
            failures.append(f"folder swap: not stopped after phase 1: {os.listdir(d)}")
        moved = os.path.join(top, "batch.moved")
        os.rename(d, moved)
        os.symlink(other, d)
        os.kill(int(stopped.group(1)), signal.SIGCONT)
        out, err = p.communicate(timeout=60)
        value = json.loads(out.decode().splitlines()[0])["value"]
        if read_dir(other) != before_other:
            failures.append(f"folder swap: the other folder changed: {read_dir(other)} {value}")
        if read_dir(moved) != {"b": "a", "c": "b", "a": "c"} or value.get("success") is not True:
            failures.append(f"folder swap: the batch was not finished in its folder: "
                            f"{read_dir(moved)} {value}")
    finally:
        shutil.rmtree(top)


def no_second_name():
    # Without a no-replace rename the file never has two names at once, not even for an instant:
    # no link() is made, so a kill or another program's save can never meet one.
    d = tempfile.mkdtemp(prefix="korvane-stray-")
    try:
        write(os.path.join(d, "a"), "a")
        items = [{"path": os.path.join(d, "a"), "new": "b"}]
        trace = os.path.join(d, "..", os.path.basename(d) + ".trace")
        value = call("apply_rename", [items],
                     ["-o", trace, "-e", "trace=renameat2,linkat,renameat,openat",
                      "-e", "inject=renameat2:error=EINVAL"])
        with open(trace) as f:
            text = f.read()
        os.unlink(trace)
        if value.get("success") is not True or read_dir(d) != {"b": "a"}:
            failures.append(f"no second name: {read_dir(d)} {value}")
        if "linkat(" in text or "renameat(" not in text:
            failures.append(f"no second name: expected a placeholder and renameat, no link: {text}")
    finally:
        shutil.rmtree(d)


def on_exfat():
    if not os.path.exists("/dev/fuse"):
        print("exFAT: skipped, /dev/fuse is missing")
        return
    if not os.path.exists("/dev/loop-control"):
        print("exFAT: skipped, no loop devices (/dev/loop-control is missing)")
        return
    for tool in ("mkfs.exfat", "mount.exfat-fuse", "losetup"):
        if shutil.which(tool) is None:
            failures.append(f"exFAT: {tool} is not installed (scripts/setup installs it)")
            return
    work = tempfile.mkdtemp(prefix="korvane-exfat-")
    image, mnt = os.path.join(work, "image"), os.path.join(work, "mnt")
    os.mkdir(mnt)
    loop = None
    try:
        with open(image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
        r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"exFAT: skipped, no loop device could be set up: {r.stderr.strip()}")
            return
        loop = r.stdout.strip()
        subprocess.run(["mount.exfat-fuse", loop, mnt], check=True, capture_output=True)
        try:
            d = os.path.join(mnt, "race")
            os.mkdir(d)
            hits = race("exFAT through FUSE", d, None, timed(d, None), 60)
            print(f"exFAT through FUSE: the other program took its name during {hits} of 60 runs")
            slow = ["-e", "trace=renameat", "-e", "inject=renameat:delay_enter=20000"]
            hits = race("exFAT, plain rename held back", d, slow, timed(d, slow), 60)
            print(f"exFAT, plain rename held back: the other program took its name during {hits} "
                  "of 60 runs")
            def remount():
                subprocess.run(["umount", mnt], check=True, capture_output=True)
                subprocess.run(["mount.exfat-fuse", loop, mnt], check=True, capture_output=True)
            case_only(mnt, remount)
            case_chain(mnt)
            long_swap(mnt)
        finally:
            subprocess.run(["umount", mnt], capture_output=True)
    finally:
        if loop:
            subprocess.run(["losetup", "-d", loop], capture_output=True)
        shutil.rmtree(work)


def case_only(mnt, remount):
    d = os.path.join(mnt, "case")
    os.mkdir(d)
    write(os.path.join(d, "Photo.JPG"), "photo")
    write(os.path.join(d, "other.txt"), "other")
    files = call("list_folder", [d, False])["files"]
    rules = {"case": "upper"}
    preview = call("preview_rename", [files, rules])
    rows = {r["old"]: r for r in preview["results"]}
    if rows["Photo.JPG"]["conflict"] is not False or rows["Photo.JPG"]["new"] != "PHOTO.JPG":
        failures.append(f"exFAT: a change of letter case alone is a conflict: {preview}")
    # The kernel keeps what FUSE told of the name PHOTO.JPG (an entry of the same file) for a
    # while; a user takes longer than that to confirm. Mounting the image again stands for that
    # pause, for this mount alone.
    remount()
    value = call("apply_rename", [[{"path": os.path.join(d, "Photo.JPG"), "new": "PHOTO.JPG"}]])
    if value.get("renamed") != 1 or "PHOTO.JPG" not in os.listdir(d):
        failures.append(f"exFAT: the change of letter case was not applied: {value} "
                        f"{os.listdir(d)}")


def case_chain(mnt):
    """A put-back refused by a placement of the run under a spelling that differs from the old
    name in letter case alone: that placement holds the name on exFAT, and goes back first."""
    d = os.path.join(mnt, "chain")
    os.mkdir(d)
    for name, text in (("a.txt", "a"), ("Photo.JPG", "photo"), ("held.txt", "held")):
        write(os.path.join(d, name), text)
    value = call("apply_rename", [[{"path": os.path.join(d, "a.txt"), "new": "photo.jpg"},
                                   {"path": os.path.join(d, "Photo.JPG"), "new": "held.txt"}]])
    want = {"a.txt": "a", "Photo.JPG": "photo", "held.txt": "held"}
    if value.get("errors") != ["Çakışma: held.txt"] or read_dir(d) != want:
        failures.append(f"exFAT: the put-back chain did not free a name held in another case: "
                        f"{value} {read_dir(d)}")


def long_swap(mnt):
    """Names too long for the temporary-name prefix, swapped on exFAT."""
    d = os.path.join(mnt, "long")
    os.mkdir(d)
    x, y = "x" * 250 + ".txt", "y" * 250 + ".txt"
    write(os.path.join(d, x), "x")
    write(os.path.join(d, y), "y")
    value = call("apply_rename", [[{"path": os.path.join(d, x), "new": y},
                                   {"path": os.path.join(d, y), "new": x}]])
    if value.get("renamed") != 2 or read_dir(d) != {x: "y", y: "x"}:
        failures.append(f"exFAT: long names were not swapped: {value} {list(read_dir(d))}")


def main():
    if shutil.which("strace") is None:
        print("strace is not installed", file=sys.stderr)
        return 1
    for test in (races_on_tmpfs, folder_swap, no_second_name, on_exfat):
        try:
            test()
        except Exception as e:  # noqa: BLE001 - every failure is reported with its test
            failures.append(f"{test.__name__}: {e!r}")
    for f in failures[:40]:
        print(f, file=sys.stderr)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
