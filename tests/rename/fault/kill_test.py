#!/usr/bin/env python3
"""apply_rename through the headless runner, killed (SIGKILL, by strace) at every system call it
makes after reading its request (those that only manage memory left out), then recovered from its
run record both ways.

usage: kill_test.py BRIDGE [PART ...]

PART is one of ext4 (the temporary folder's file system), tmpfs, fallback (the temporary folder's
file system with the no-replace rename refused), exfat, exfat-remount (exFAT mounted again before
each recovery, as after a reboot), ntfs, long (the large rotation and the signals); all of them
when none is named. ctest runs them as separate tests, side by side.

The batch mixes a swap, a rotation, a swap of a 250-byte and a 246-byte name (too long for the
temporary prefix), a 255-byte name renamed short, files that go to their new names in one move, a
case-only change, a file whose new name is held by a file outside the batch, and a chain whose
put-back must first move an earlier placement back. It runs on the temporary folder's file system
(ext4 here) and on tmpfs (/dev/shm), each skipped with a printed reason where it is missing.

After every kill, in a fresh copy of the folder killed at the same call: recovery "back" leaves
every file of the batch under its old name, and recovery "finish" leaves the tree a clean run
leaves; both with every file's content exactly once, nothing under a temporary name, no record
left, and the outside files untouched. Where the kill came before the record was written (no
record), the tree is as it was before the run, or as a clean run leaves it (a kill after the
record was removed). Every kill is checked to have landed on the intended call. A recovery killed
in its turn is started again. On exFAT, a case-only change killed once placed is put back with
its old spelling. Last, a 10,000-file rotation killed at one chosen rename tells how far it got,
in exact numbers, and is finished.
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

BRIDGE = sys.argv[1]
ENV_BASE = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")

L250 = "l" * 246 + ".txt"
L246 = "m" * 242 + ".txt"
L255 = "n" * 251 + ".txt"

# old name -> new name; every file's content is its old name.
BATCH = [
    ("a.txt", "b.txt"), ("b.txt", "a.txt"),                      # swap
    ("r1", "r2"), ("r2", "r3"), ("r3", "r1"),                    # rotation
    (L250, L246), (L246, L250),                                  # swap of long names
    (L255, "short255.txt"),                                      # long name, one move
    ("u1.txt", "v1.txt"), ("u2.txt", "v2.txt"),                  # uncontested: one move each
    ("Photo.JPG", "Photo.jpg"),                                  # case only
    ("h.txt", "held.txt"),                                       # held outside: put back
    ("c1", "c2"), ("c2", "held2"),                               # a chain put back
    ("same.txt", "same.txt"),                                    # keeps its name
]
# The second is empty, as many a file is (a placeholder of another program's, an __init__.py): a
# new name claimed while it held one is not ours, and the recovery must not take it for ours.
OUTSIDE = {"held.txt": "outside 1", "held2": ""}
# Over 255 bytes but within 255 UTF-16 units: a name only exFAT and NTFS hold (130 letters).
K256 = "ж" * 126 + ".txt"
# Its new name is freed by another file of the batch, so it is parked on the way, and put back.
WIDE_NAMES = [("kiril.txt", "kiril2.txt"), (K256, "kiril.txt")]


class Case:
    """Where a batch runs: its base folder, the batch, and what strace adds to every run (on
    ext4, renameat2 made to answer EINVAL stands for a file system without a no-replace
    rename)."""

    def __init__(self, label, base, batch=None, strace=()):
        self.label, self.base, self.batch, self.strace = label, base, batch or BATCH, list(strace)


def setup(base, batch=None):
    batch = batch or BATCH
    d = tempfile.mkdtemp(prefix="korvane-kill-", dir=base)
    for old, _ in batch:
        with open(os.path.join(d, old), "w") as f:
            f.write(old)
    for name, content in OUTSIDE.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(content)
    return d


def request(d, batch=None):
    items = [{"path": os.path.join(d, old), "new": new} for old, new in batch or BATCH]
    return (json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode()


def tree(d):
    out = {}
    for e in os.scandir(d):
        with open(e.path) as f:
            out[e.name] = f.read()
    return out


def records(state):
    folder = os.path.join(state, "korvane")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def run(cmd, data, env):
    return subprocess.run(cmd, input=data, capture_output=True, env=env, timeout=600)


def call(ops, env, strace=()):
    """Runs the bridge once over several requests; returns their answers."""
    lines = "".join(json.dumps({"op": op, "args": args}) + "\n" for op, args in ops).encode()
    cmd = ["strace", "-f", "-qq", "-o", "/dev/null", *strace, BRIDGE] if strace else [BRIDGE]
    r = run(cmd, lines, env)
    return [json.loads(line) for line in r.stdout.decode().splitlines()]


# Calls that touch none of the run's files and whose number can change with the machine's load
# (the sanitizer's allocator gives memory back on a timer; the request may come through the pipe
# in more pieces): a kill at them proves nothing and would not land on the same call twice.
NOT_FILE_WORK = {"exit_group", "mmap", "munmap", "mremap", "madvise", "mprotect", "brk", "futex",
                 "sched_yield", "clock_gettime", "clock_nanosleep", "nanosleep", "getrusage",
                 "read"}


def trace_calls(case, d, env, trace):
    """The clean run under strace: its system calls after the request was read, as
    (name, n-th call of that name from the start)."""
    r = run(["strace", "-f", "-qq", "-o", trace, *case.strace, BRIDGE], request(d, case.batch), env)
    assert r.returncode == 0, r.stderr[-2000:]
    seen, calls, after = {}, [], False
    for line in open(trace):
        parts = line.split(None, 1)
        if len(parts) < 2 or "(" not in parts[1] or parts[1].startswith(("+++", "---")):
            continue
        name = parts[1].split("(", 1)[0]
        if not name.isidentifier():
            continue
        seen[name] = seen.get(name, 0) + 1
        # A call strace answers itself never reaches the system: a kill there is one at the
        # call before.
        injected = any(f"inject={name}:" in a for a in case.strace)
        if after and name not in NOT_FILE_WORK and not injected:
            calls.append((name, seen[name]))
        if name == "read" and parts[1].startswith("read(0,"):
            after = True
    return calls, json.loads(r.stdout.decode().splitlines()[0])


def killed_run(case, d, env, name, n, trace):
    """The run killed at the n-th call of `name`; checks the kill landed there."""
    r = run(["strace", "-f", "-qq", "-o", trace, *case.strace, "-e",
             f"inject={name}:signal=KILL:when={n}", BRIDGE], request(d, case.batch), env)
    lines = [line.split(None, 1)[1] for line in open(trace) if len(line.split(None, 1)) == 2]
    calls = [line for line in lines if line.startswith(name + "(")]
    landed = (len(lines) >= 2 and lines[-1].startswith("+++ killed by SIGKILL")
              and lines[-2].startswith(name + "(") and len(calls) == n)
    return landed, r.stdout


def expected_final(case):
    d = setup(case.base, case.batch)
    state = tempfile.mkdtemp(prefix="korvane-state-")
    answer = call([("apply_rename", [json.loads(request(d, case.batch))["args"][0]])],
                  dict(ENV_BASE, XDG_STATE_HOME=state), case.strace)[0]
    final = tree(d)
    assert not records(state), "a clean run left its record"
    shutil.rmtree(d)
    shutil.rmtree(state)
    return final, answer


def check_tree(label, got, want, problems):
    if got != want:
        extra = sorted(set(got) - set(want))
        missing = sorted(set(want) - set(got))
        wrong = sorted(k for k in set(got) & set(want) if got[k] != want[k])
        problems.append(f"{label}: extra {short(extra)}, missing {short(missing)}, "
                        f"wrong content {short(wrong)}")


def short(names):
    return [n if len(n) < 40 else n[:20] + f"...({len(n)} bytes)" for n in names]


def recover(case, d, state, env, direction, problems, label):
    """Finds the run through the bridge and recovers it; returns whether a record was there."""
    found = call([("find_interrupted", [d])], env, case.strace)[0]
    runs = found.get("value", {}).get("runs", [])
    if not records(state):
        if runs:
            problems.append(f"{label}: a run offered without a record: {found}")
        return False
    if not runs:
        # A record of a run that moved nothing goes without an offer.
        if records(state):
            problems.append(f"{label}: a record is left but no run is offered: {records(state)}")
        return True
    answer = call([("recover_rename", [runs[0]["id"], direction])], env, case.strace)[0]
    if not answer.get("ok") or not answer["value"]["success"]:
        problems.append(f"{label}: recovery {direction} answered {str(answer)[:400]}")
    return True


def kill_every_call(case):
    problems = []
    base = case.base
    final, clean_answer = expected_final(case)
    original = {old: old for old, _ in case.batch}
    original.update(OUTSIDE)
    d = setup(base, case.batch)
    state = tempfile.mkdtemp(prefix="korvane-state-")
    trace = os.path.join(state, "trace")
    calls, _ = trace_calls(case, d, dict(ENV_BASE, XDG_STATE_HOME=state), trace)
    shutil.rmtree(d)
    shutil.rmtree(state)
    recovered = 0
    for k, (name, n) in enumerate(calls):
        for direction in ("back", "finish"):
            label = f"{case.label}: kill at {name} #{n}, {direction}"
            d = setup(base, case.batch)
            state = tempfile.mkdtemp(prefix="korvane-state-")
            env = dict(ENV_BASE, XDG_STATE_HOME=state)
            landed, _ = killed_run(case, d, env, name, n, os.path.join(state, "trace"))
            if not landed:
                problems.append(f"{label}: the kill did not land")
            # Every third kill point: the recovery itself killed at its first rename, then run
            # again to the end.
            if k % 3 == 0 and records(state):
                found = call([("find_interrupted", [d])], env, case.strace)[0]["value"]["runs"]
                if found:
                    line = (json.dumps({"op": "recover_rename",
                                        "args": [found[0]["id"], direction]}) + "\n").encode()
                    # The first move: renameat2, or where it is refused the placeholder's
                    # renameat (killed after the placeholder was made).
                    first = "renameat" if "EINVAL" in " ".join(case.strace) else "renameat2"
                    run(["strace", "-f", "-qq", "-o", "/dev/null", *case.strace, "-e",
                         f"inject={first}:signal=KILL:when=1", BRIDGE], line, env)
            had_record = recover(case, d, state, env, direction, problems, label)
            recovered += had_record
            got = tree(d)
            if had_record:
                check_tree(label, got, original if direction == "back" else final, problems)
            elif got != original and got != final:
                check_tree(label + " (no record)", got, original, problems)
            if records(state):
                problems.append(f"{label}: records left: {records(state)}")
            shutil.rmtree(d)
            shutil.rmtree(state)
    print(f"{case.label}: {len(calls)} kill points, each recovered both ways "
          f"({recovered} recoveries from a record); clean answer {str(clean_answer['value'])[:300]}")
    return problems


def large_rotation(base):
    """10,000 files rotated, killed at the 12,345th rename: 10,000 parks and 2,344 placements
    done, the 2,345th placement killed. The offer says so; finishing gives the clean result."""
    problems = []
    n = 10000
    d = tempfile.mkdtemp(prefix="korvane-kill-large-", dir=base)
    state = tempfile.mkdtemp(prefix="korvane-state-")
    env = dict(ENV_BASE, XDG_STATE_HOME=state)
    names = [f"dosya_{i:05d}.txt" for i in range(n)]
    for i, nm in enumerate(names):
        with open(os.path.join(d, nm), "w") as f:
            f.write(str(i))
    items = [{"path": os.path.join(d, names[i]), "new": names[(i + 1) % n]} for i in range(n)]
    line = (json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode()
    run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
         "inject=renameat2:signal=KILL:when=12345", BRIDGE], line, env)
    runs = call([("find_interrupted", [d])], env)[0]["value"]["runs"]
    want = "Son işlem yarıda kaldı: 2.344 dosya yeni adında, 0 dosya eski adında, 7.656 dosya geçici adda"
    if len(runs) != 1 or runs[0]["message"] != want:
        problems.append(f"large rotation: offered {str(runs)[:400]}")
    else:
        answer = call([("recover_rename", [runs[0]["id"], "finish"])], env)[0]["value"]
        if answer["message"] != "Son işlem tamamlandı: 10.000 dosya yeni adında, 0 dosya eski adında.":
            problems.append(f"large rotation: finishing answered {answer}")
        got = tree(d)
        if got != {names[(i + 1) % n]: str(i) for i in range(n)}:
            problems.append("large rotation: not every file under its new name after finishing")
    if records(state):
        problems.append(f"large rotation: records left {records(state)}")
    shutil.rmtree(d)
    shutil.rmtree(state)
    print(f"{base}: a 10,000-file rotation killed at rename 12,345, offered and finished")
    return problems


def term_mid_run(base):
    """SIGTERM to the runner at chosen renames of a 2,000-file rotation (strace sends it as the
    call is made): the run puts back what it parked or, once placing, finishes; it answers, leaves
    no record and no temporary name, and then ends by the signal."""
    problems = []
    n = 2000
    names = [f"dosya_{i:05d}.txt" for i in range(n)]
    # At a park (1..2000) the run goes back; at a placement (2001..4000) it finishes.
    for when, goal in ((1, "old"), (1000, "old"), (2001, "new"), (3999, "new")):
        d = tempfile.mkdtemp(prefix="korvane-term-", dir=base)
        state = tempfile.mkdtemp(prefix="korvane-state-")
        env = dict(ENV_BASE, XDG_STATE_HOME=state)
        for i, nm in enumerate(names):
            with open(os.path.join(d, nm), "w") as f:
                f.write(str(i))
        items = [{"path": os.path.join(d, names[i]), "new": names[(i + 1) % n]} for i in range(n)]
        line = (json.dumps({"op": "apply_rename", "args": [items]}) + "\n").encode()
        r = run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                 f"inject=renameat2:signal=TERM:when={when}", BRIDGE], line, env)
        label = f"SIGTERM at rename {when}"
        answers = r.stdout.decode().splitlines()
        want = ({nm: str(i) for i, nm in enumerate(names)} if goal == "old"
                else {names[(i + 1) % n]: str(i) for i in range(n)})
        if len(answers) != 1:
            problems.append(f"{label}: no answer before the end: {r.stdout[-300:]!r}")
        if tree(d) != want:
            problems.append(f"{label}: not every file under its {goal} name")
        if records(state):
            problems.append(f"{label}: records left {records(state)}")
        # strace reports a tracee's death by a signal as its own exit status 128 + signal.
        if r.returncode not in (-15, 143):
            problems.append(f"{label}: ended with {r.returncode}, not by SIGTERM")
        shutil.rmtree(d)
        shutil.rmtree(state)
    print(f"{base}: SIGTERM during a 2,000-file rotation, at 4 chosen renames: put back or finished")
    return problems


def case_only_put_back(mnt):
    """exFAT ignores letter case: a file whose case-only change was placed is found under its old
    spelling too. A run killed after that placement, put back, gives the file its old spelling
    again (through its temporary name, as the run made the change); finished, it keeps the new.
    Killed at the 6th move: three parked, the case-only change and one of a swap placed."""
    problems = []
    batch = [("Photo.JPG", "Photo.jpg"), ("a.txt", "b.txt"), ("b.txt", "a.txt")]
    case = Case("exFAT, case-only change", mnt, batch)
    for direction, want in (("back", {old: old for old, _ in batch}),
                            ("finish", {new: old for old, new in batch})):
        label = f"{case.label}, killed after it was placed, {direction}"
        d = setup(mnt, batch)
        for name in OUTSIDE:
            os.unlink(os.path.join(d, name))
        state = tempfile.mkdtemp(prefix="korvane-state-")
        env = dict(ENV_BASE, XDG_STATE_HOME=state)
        # exFAT through FUSE has no no-replace rename: each move is a placeholder and a renameat.
        landed, _ = killed_run(case, d, env, "renameat", 6, os.path.join(state, "trace"))
        if not landed:
            problems.append(f"{label}: the kill did not land")
        recover(case, d, state, env, direction, problems, label)
        check_tree(label, tree(d), want, problems)
        if records(state):
            problems.append(f"{label}: records left: {records(state)}")
        shutil.rmtree(d)
        shutil.rmtree(state)
    print(f"{case.label}: killed after it was placed, put back and finished with the right spelling")
    return problems


@contextlib.contextmanager
def fuse_mount(label, mkfs, mount):
    """A 64 MB image on a loop device, made by `mkfs` and mounted by `mount` (each a list to
    which the device, and the mount point, are added); yields the mount point, or None with a
    printed reason where /dev/fuse, loop devices or the tools are missing."""
    for need, why in (("/dev/fuse", "/dev/fuse is missing"),
                      ("/dev/loop-control", "no loop devices (/dev/loop-control is missing)")):
        if not os.path.exists(need):
            print(f"{label}: skipped, {why}")
            yield None
            return
    for tool in (mkfs[0], mount[0], "losetup", "umount"):
        if shutil.which(tool) is None:
            print(f"{label}: skipped, {tool} is not installed (scripts/setup installs it)")
            yield None
            return
    work = tempfile.mkdtemp(prefix="korvane-kill-image-")
    image, mnt = os.path.join(work, "image"), os.path.join(work, "mnt")
    os.mkdir(mnt)
    loop = None
    mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        r = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"{label}: skipped, no loop device could be set up: {r.stderr.strip()}")
            yield None
            return
        loop = r.stdout.strip()
        subprocess.run([*mkfs, loop], check=True, capture_output=True)
        subprocess.run([*mount, loop, mnt], check=True, capture_output=True)
        mounted = True
        yield mnt
    finally:
        if mounted:
            subprocess.run(["umount", mnt], capture_output=True)
        if loop:
            subprocess.run(["losetup", "-d", loop], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


def kill_then_mount_again(case, mnt, mount, every):
    """Killed at every `every`-th call, then the disk unmounted and mounted again as after a
    reboot (the record's note of the mount rewritten to another boot's), then recovered: exFAT's
    file numbers last one mount, so the recovery goes by names. Each file's content is then
    exactly once, under its old or its new name, with no temporary name, placeholder or record
    left; only files still parked are sure to be put back."""
    problems = []
    d0 = setup(case.base, case.batch)
    state = tempfile.mkdtemp(prefix="korvane-state-")
    calls, _ = trace_calls(case, d0, dict(ENV_BASE, XDG_STATE_HOME=state),
                           os.path.join(state, "trace"))
    shutil.rmtree(d0)
    shutil.rmtree(state)
    names = {old: {old, new} for old, new in case.batch}
    device = next(line.split()[0] for line in open("/proc/mounts")
                  if line.split()[1] == mnt)
    tried = 0
    for k, (name, n) in enumerate(calls):
        if k % every:
            continue
        direction = ("back", "finish")[(k // every) % 2]
        label = f"{case.label}, mounted again: kill at {name} #{n}, {direction}"
        d = setup(case.base, case.batch)
        state = tempfile.mkdtemp(prefix="korvane-state-")
        env = dict(ENV_BASE, XDG_STATE_HOME=state)
        landed, _ = killed_run(case, d, env, name, n, os.path.join(state, "trace"))
        if not landed:
            problems.append(f"{label}: the kill did not land")
        subprocess.run(["umount", mnt], check=True, capture_output=True)
        subprocess.run([*mount, device, mnt], check=True, capture_output=True)
        for rec in records(state):
            path = os.path.join(state, "korvane", rec)
            with open(path) as f:
                lines = f.read().split("\n")
            # "folder <device> <number> :<path> :<mount>": the mount of another boot.
            lines = [" ".join(line.split(" ")[:4] + [":another-boot"])
                     if line.startswith("folder ") else line for line in lines]
            with open(path, "w") as f:
                f.write("\n".join(lines))
        if records(state):
            recover(case, d, state, env, direction, problems, label)
            tried += 1
        got = tree(d)
        where = {}
        for entry, content in got.items():
            where.setdefault(content, []).append(entry)
        for old, ok in names.items():
            if len(where.get(old, [])) != 1 or where[old][0] not in ok:
                problems.append(f"{label}: {short([old])} is under {short(where.get(old, []))}")
        for entry, content in got.items():
            if content not in names and OUTSIDE.get(entry) != content:
                problems.append(f"{label}: {short([entry])} holds {content[:40]!r}")
        if records(state):
            problems.append(f"{label}: records left: {records(state)}")
        shutil.rmtree(d)
        shutil.rmtree(state)
    print(f"{case.label}, mounted again: {tried} of {len(calls)} kill points recovered by name")
    return problems


# On FUSE the kernel may answer a lookup from its cache for a moment after a case-only change,
# which a kill at every call cannot hold still; case-only changes there are tested in
# paths_test.py, and killed once placed in case_only_put_back().
FUSE_BATCH = [row for row in BATCH if row != ("Photo.JPG", "Photo.jpg")] + WIDE_NAMES
NO_NOREPLACE = ["-e", "inject=renameat2:error=EINVAL"]
# ntfs-3g moves a file over an existing entry whose name is longer than 236 units by first giving
# that entry a name 19 units longer, which it cuts off and then cannot remove: the placeholder
# stays under a cut-off name. Not ours to mend; such names are left out on NTFS (see README).
NTFS_BATCH = [row for row in FUSE_BATCH if max(len(row[0]), len(row[1])) <= 236]


PARTS = ("ext4", "tmpfs", "fallback", "exfat", "exfat-remount", "ntfs", "long")


def main():
    parts = sys.argv[2:] or list(PARTS)
    unknown = [p for p in parts if p not in PARTS]
    if unknown:
        print(f"unknown part {unknown[0]}; the parts are {', '.join(PARTS)}", file=sys.stderr)
        return 2
    if shutil.which("strace") is None:
        print("skipped: strace is not installed")
        return 0
    problems = []
    tmp = tempfile.gettempdir()
    if "ext4" in parts:
        problems += kill_every_call(Case(tmp, tmp))
    if "tmpfs" in parts:
        if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
            problems += kill_every_call(Case("/dev/shm", "/dev/shm"))
        else:
            print("tmpfs: skipped, /dev/shm is missing or not writable")
    if "fallback" in parts:
        # The fallback of a file system without a no-replace rename, on the temporary folder's.
        problems += kill_every_call(Case(f"{tmp}, renameat2 refused", tmp, strace=NO_NOREPLACE))
    if "exfat" in parts:
        with fuse_mount("exFAT through FUSE", ["mkfs.exfat"], ["mount.exfat-fuse"]) as mnt:
            if mnt is not None:
                problems += kill_every_call(Case("exFAT through FUSE", mnt, FUSE_BATCH))
                problems += case_only_put_back(mnt)
    if "exfat-remount" in parts:
        with fuse_mount("exFAT through FUSE", ["mkfs.exfat"], ["mount.exfat-fuse"]) as mnt:
            if mnt is not None:
                problems += kill_then_mount_again(Case("exFAT through FUSE", mnt, FUSE_BATCH),
                                                  mnt, ["mount.exfat-fuse"], 4)
    if "ntfs" in parts:
        with fuse_mount("NTFS through ntfs-3g", ["mkntfs", "-F", "-f", "-q"], ["ntfs-3g"]) as mnt:
            if mnt is not None:
                print("NTFS through ntfs-3g: names over 236 units left out (ntfs-3g leaves a "
                      "cut-off name behind when it moves a file over one)")
                problems += kill_every_call(Case("NTFS through ntfs-3g", mnt, NTFS_BATCH))
    if "long" in parts:
        problems += large_rotation(tmp)
        problems += term_mid_run(tmp)
    for p in problems[:40]:
        print(p, file=sys.stderr)
    if len(problems) > 40:
        print(f"... and {len(problems) - 40} more", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
