#!/usr/bin/env python3
"""apply_rename through the headless runner while strace makes real system calls fail.

usage: strace_test.py BRIDGE

The batch holds a swap, a rotation, a target held outside the list, a missing file and a name
that is kept. strace's fault injection makes the N-th renameat2 fail, for every N (in phase 1, in
phase 2, and with a second failure while the run recovers), with EIO, ENOSPC, EACCES, EBUSY and
EXDEV; EINVAL on every renameat2 sends each rename down the placeholder path (the name claimed
exclusively, then renameat() over it), where renameat() fails in turn; failing stat calls stand for existence tests that
cannot be answered. After every run: the directory holds exactly the files it held before (the
same inodes, none twice, none replaced), each file is under its old, new or temporary name, a
temporary name is left only where the answer names it, and with a single fault only where the
old name is taken; and the answer is success false with an error.
"""
import errno
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

BRIDGE = sys.argv[1]
ROWS = [("a", "b"), ("b", "a"), ("r1", "r2"), ("r2", "r3"), ("r3", "r1"), ("h", "held"),
        ("m", "m2"), ("u", "u")]
STAYED = "Geçici adda kaldı: "
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # LeakSanitizer cannot run under ptrace
failures = []
# Our own words for the usual refusals (the system's text stays for the rare rest, such as EIO).
TURKISH = {
    "ENOSPC": "diskte yer kalmadı",
    "EACCES": "erişim reddedildi",
    "EBUSY": "başka bir program tarafından kullanılıyor",
    "EXDEV": "başka bir sürücüye taşınamaz",
    "EROFS": "dosya sistemi salt okunur",
    "ENAMETOOLONG": "ad çok uzun",
    "EPERM": "bu işleme izin verilmiyor",
}


def setup():
    d = tempfile.mkdtemp(prefix="korvane-strace-")
    for old, _ in ROWS:
        if old != "m":
            with open(os.path.join(d, old), "w") as f:
                f.write(old)
    with open(os.path.join(d, "held"), "w") as f:
        f.write("held")
    items = [{"path": os.path.join(d, old), "new": new} for old, new in ROWS]
    moves = {old: (new, i) for i, (old, new) in enumerate(ROWS) if old not in ("m",) and old != new}
    return d, items, moves


def snapshot(d):
    out = {}
    for name in os.listdir(d):
        p = os.path.join(d, name)
        st = os.lstat(p)
        with open(p) as f:
            out[name] = (f.read(), st.st_ino, st.st_nlink)
    return out


def run(d, items, strace_args, trace_file=None):
    request = json.dumps({"op": "apply_rename", "args": [items]}) + "\n"
    # -y: descriptors are shown with their paths, so calls relative to a folder can be told apart.
    cmd = ["strace", "-f", "-qq", "-y", "-o", trace_file or "/dev/null"] + strace_args + [BRIDGE]
    p = subprocess.run(cmd, input=request.encode(), capture_output=True, env=ENV, timeout=120)
    lines = p.stdout.decode().splitlines()
    if p.returncode != 0 or len(lines) != 1:
        raise RuntimeError(f"runner failed ({p.returncode}): {p.stdout!r} {p.stderr!r}")
    answer = json.loads(lines[0])
    if not answer.get("ok"):
        raise RuntimeError(f"call failed: {answer}")
    return answer["value"]


def check(label, d, moves, before, value, single_fault, expect_error=None):
    def fail(why):
        failures.append(f"{label}: {why}\n    answer: {json.dumps(value, ensure_ascii=False)}")

    after = snapshot(d)
    if value.get("success") is not False or "error" not in value:
        fail("expected success false with an error")
    elif expect_error and expect_error not in value["error"]:
        fail(f"error should mention {expect_error!r}")
    if list(value.keys()) != ["success", "error", "renamed", "errors"]:
        fail(f"keys {list(value.keys())}")
    if sorted(e[1] for e in before.values()) != sorted(e[1] for e in after.values()):
        fail("the inodes in the directory changed")
    if any(e[2] != 1 for e in after.values()):
        fail("a file has a second name")
    if after.get("held", ("",))[0] != "held" or after.get("u", ("",))[0] != "u":
        fail("a file outside the moves was touched")
    left_over = {e[len(STAYED):] for e in value.get("errors", []) if e.startswith(STAYED)}
    temps, placed = set(), 0
    for name, (who, _, _) in after.items():
        if name == who:
            continue
        if who not in moves:
            fail(f"{name} holds {who}")
            continue
        new, pos = moves[who]
        if name == new:
            placed += 1
        elif name == f".__kv_{pos}__{who}":
            temps.add(name)
            if single_fault and who not in after:
                fail(f"{name} left under its temporary name though {who} is free")
        else:
            fail(f"{who} is under {name}")
    if temps != left_over:
        fail(f"temporary names left {sorted(temps)}, reported {sorted(left_over)}")
    if value.get("renamed") != placed:
        fail(f"renamed {value.get('renamed')} but {placed} files are under their new names")


def count_calls(trace, syscall, path_prefix=None):
    n, hits = 0, []
    with open(trace) as f:
        for line in f:
            m = re.match(r"^(?:\d+\s+)?(\w+)\(", line)
            if not m or m.group(1) != syscall:
                continue
            n += 1
            if path_prefix is None or path_prefix in line:
                hits.append(n)
    return n, hits


def clean_run():
    d, items, moves = setup()
    trace = os.path.join(d + "-trace")
    try:
        value = run(d, items, ["-e", "trace=renameat2,newfstatat,stat,statx"], trace)
        assert value == {"success": False, "renamed": 5,
                         "errors": ["Bulunamadı: m", "Çakışma: held"],
                         "message": "5 dosya yeniden adlandırıldı. 2 hata."}, value
        renames, _ = count_calls(trace, "renameat2")
        stat_calls = {}
        for sc in ("newfstatat", "stat", "statx"):
            total, hits = count_calls(trace, sc, d)
            if hits:
                stat_calls[sc] = hits
        return renames, stat_calls
    finally:
        shutil.rmtree(d)
        os.unlink(trace)


def faulted(label, strace_args, single_fault, expect_error=None, expect_failure=True,
            expect_in_trace=None):
    d, items, moves = setup()
    trace = d + "-trace"
    try:
        before = snapshot(d)
        value = run(d, items, strace_args, trace)
        with open(trace) as f:
            traced = f.read()
        if "(INJECTED)" not in traced:
            failures.append(f"{label}: no fault was injected")
        for call in expect_in_trace or ():
            if call + "(" not in traced:
                failures.append(f"{label}: {call} was never called")
        if expect_failure:
            check(label, d, moves, before, value, single_fault, expect_error)
        else:
            want = {"b": "a", "a": "b", "r2": "r1", "r3": "r2", "r1": "r3", "h": "h",
                    "held": "held", "u": "u"}
            got = {name: e[0] for name, e in snapshot(d).items()}
            if got != want or value.get("renamed") != 5 or \
                    value.get("errors") != ["Bulunamadı: m", "Çakışma: held"]:
                failures.append(f"{label}: expected the clean outcome, got {got} {value}")
            if sorted(e[1] for e in before.values()) != sorted(e[1] for e in snapshot(d).values()):
                failures.append(f"{label}: the inodes in the directory changed")
    except Exception as e:  # noqa: BLE001 - every failure is reported with its label
        failures.append(f"{label}: {e}")
    finally:
        shutil.rmtree(d)
        if os.path.exists(trace):
            os.unlink(trace)


def main():
    if shutil.which("strace") is None:
        print("strace is not installed", file=sys.stderr)
        return 1
    renames, stat_calls = clean_run()
    # Four parked and placed (the swap), three parked and placed (the rotation), and h: its move
    # straight to "held" refused, then parked and put back.
    assert renames == 13, renames
    inject = "-e", "trace=renameat2,linkat,unlink,unlinkat,renameat"
    runs = 0
    for n in range(1, renames + 1):
        for when, single in ((f"when={n}", True), (f"when={n}..{n + 1}", False),
                             (f"when={n}..{n + 2}", False), (f"when={n}+", False)):
            faulted(f"EIO at renameat2 {when}",
                    [*inject, "-e", f"inject=renameat2:error=EIO:{when}"], single,
                    "Input/output error")
            runs += 1
        for name in ("ENOSPC", "EACCES", "EBUSY", "EXDEV", "EROFS", "ENAMETOOLONG", "EPERM"):
            faulted(f"{name} at renameat2 {n}",
                    [*inject, "-e", f"inject=renameat2:error={name}:when={n}"], True,
                    TURKISH[name])
            runs += 1
    # Where renameat2 answers EINVAL, the name is claimed by a placeholder and renameat() moves
    # over it: never replacing anything else, never making a second name.
    faulted("EINVAL on every renameat2", [*inject, "-e", "inject=renameat2:error=EINVAL"], True,
            expect_failure=False, expect_in_trace=("renameat",))
    runs += 1
    # The move straight to "held" is refused by the placeholder's exclusive creation already, so
    # it reaches no renameat: one fewer than the renames.
    for n in range(1, renames):
        # The move over the placeholder refused: the placeholder goes again.
        faulted(f"EINVAL on renameat2, EIO at renameat {n}",
                [*inject, "-e", "inject=renameat2:error=EINVAL",
                 "-e", f"inject=renameat:error=EIO:when={n}"], True, "Input/output error")
        runs += 1
    # Existence tests that cannot be answered: the stat calls on the batch's paths.
    if not stat_calls:
        failures.append("no stat call on the batch's paths was seen")
    for sc, hits in stat_calls.items():
        for n in hits:
            faulted(f"EACCES at {sc} {n}",
                    ["-e", f"trace={sc}", "-e", f"inject={sc}:error=EACCES:when={n}"], True,
                    TURKISH["EACCES"])
            runs += 1
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{runs} runs under strace ({sum(len(h) for h in stat_calls.values())} stat calls on the "
          f"batch's paths), {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
