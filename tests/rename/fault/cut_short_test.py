#!/usr/bin/env python3
"""What a user met after a rename run was cut short, and the smaller faults found with it: one
named case each, through the headless runner, at one chosen kill point (strace). The kill test
(kill_test.py) goes over every kill point; this table keeps each fault a user saw in its own
words, so that each can be run against any build of the runner.

usage: cut_short_test.py BRIDGE [CASE ...]

Each kill case: the batch is killed (SIGKILL) at the chosen call, the run is then found through
`find_interrupted` (with the exact text of how far it got, where the case gives it) and put back
or finished through `recover_rename`; after that every file's content is there exactly once
under its old name (or its new one when finishing), nothing else is in the folder (no temporary
name, no placeholder), no file has a second name, and no run record is left.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_test  # noqa: E402  (its runner and mounts; it reads BRIDGE from sys.argv[1] too)

ENV = kill_test.ENV_BASE
NO_NOREPLACE = kill_test.NO_NOREPLACE  # renameat2 answers EINVAL: the placeholder path

L250 = "l" * 246 + ".txt"
L246 = "m" * 242 + ".txt"
K256 = "ж" * 126 + ".txt"  # 256 bytes, 130 UTF-16 units: only exFAT and NTFS hold it


class Kill:
    """A batch (old -> new, each file's content its old name) killed at the `n`-th call of
    `calls` (strace counts each call on its own; the first to reach its count is killed), then
    recovered `direction`; `offer` is the text find_interrupted must give, or None."""

    def __init__(self, batch, calls, n, direction, offer=None, strace=(), where="tmp"):
        self.batch, self.calls, self.n, self.direction = batch, calls, n, direction
        self.offer, self.strace, self.where = offer, list(strace), where


runner = kill_test.call  # the runner once over several requests; their answers
tree = kill_test.tree


def second_names(d):
    return sorted(e.name for e in os.scandir(d) if e.is_file() and os.stat(e.path).st_nlink > 1)


def kill_case(label, case, base):
    problems = []
    d = tempfile.mkdtemp(prefix="korvane-cut-", dir=base)
    state = tempfile.mkdtemp(prefix="korvane-state-")
    env = dict(ENV, XDG_STATE_HOME=state)
    try:
        for old, _ in case.batch:
            with open(os.path.join(d, old), "w") as f:
                f.write(old)
        items = [{"path": os.path.join(d, old), "new": new} for old, new in case.batch]
        runner([("apply_rename", [items])], env,
               [*case.strace, "-e", f"inject={case.calls}:signal=KILL:when={case.n}"])
        # Another program's view of the folder at once: a file under two names is one an editor's
        # save of either name can lose.
        if second_names(d):
            problems.append(f"{label}: files under two names after the kill: {second_names(d)}")
        found = runner([("find_interrupted", [d])], env, case.strace)
        runs = found[0].get("value", {}).get("runs", []) if found else []
        if len(runs) != 1:
            problems.append(f"{label}: no run offered after the kill: {str(found)[:300]}")
            return problems
        if case.offer is not None and runs[0]["message"] != case.offer:
            problems.append(f"{label}: offered {runs[0]['message']!r}, not {case.offer!r}")
        answer = runner([("recover_rename", [runs[0]["id"], case.direction])], env, case.strace)
        value = answer[0].get("value", {}) if answer else {}
        if value.get("success") is not True:
            problems.append(f"{label}: recovery {case.direction} answered {str(answer)[:300]}")
        want = ({old: old for old, _ in case.batch} if case.direction == "back"
                else {new: old for old, new in case.batch})
        if tree(d) != want:
            problems.append(f"{label}: after recovery {case.direction} the folder holds "
                            f"{sorted(n[:30] for n in tree(d))}")
        folder = os.path.join(state, "korvane")
        if os.path.isdir(folder) and os.listdir(folder):
            problems.append(f"{label}: run records left: {os.listdir(folder)}")
    finally:
        shutil.rmtree(d)
        shutil.rmtree(state)
    return problems


def fifo_case(label):
    """A path naming something other than a file or a folder (a fifo here; a device is the same
    test) is refused before anything moves."""
    d = tempfile.mkdtemp(prefix="korvane-cut-")
    try:
        with open(os.path.join(d, "a.txt"), "w") as f:
            f.write("a")
        os.mkfifo(os.path.join(d, "pipe"))
        items = [{"path": os.path.join(d, "a.txt"), "new": "b.txt"},
                 {"path": os.path.join(d, "pipe"), "new": "x"}]
        value = runner([("apply_rename", [items])], ENV)[0].get("value", {})
        want = ("Dosya ya da klasör değil (aygıt, adlandırılmış boru ya da soket), hiçbir dosya "
                "taşınmadı: pipe (sıra 1).")
        if value.get("error") != want or sorted(os.listdir(d)) != ["a.txt", "pipe"]:
            return [f"{label}: answered {str(value)[:300]}, folder {sorted(os.listdir(d))}"]
        return []
    finally:
        shutil.rmtree(d)


def long_find_case(label):
    """A `find` past 64 KB is refused before it is compiled (a 50 MB one took 1.4 GB); a plain
    text too, which would be compiled as a pattern of its own."""
    d = tempfile.mkdtemp(prefix="korvane-cut-")
    try:
        files = [{"name": "a.txt", "dir": d, "path": os.path.join(d, "a.txt")}]
        rules = {"find": "x" * (64 * 1024 + 1), "regex": False}
        answer = runner([("preview_rename", [files, rules])], ENV)
        value = answer[0].get("value", {}) if answer else {}
        want = "“Aranan” için ifade çok büyük: en fazla 65536 bayt olabilir, 65537 bayt verildi"
        if value.get("error") != want:
            return [f"{label}: answered {str(answer)[:300]}"]
        return []
    finally:
        shutil.rmtree(d)


# The list, item by item. Its other parts have tests of their own: SIGTERM to the window
# (tests/shell/window_signal_test.py) and to the runner (kill_test.py, part long), the descriptor
# limit and the unknown operation's name (runner_input_test.py), the placeholder raced by another
# program (paths_test.py).
KILLS = {
    # 1. Files no other item contests went straight to their new names, with no trace of a run.
    "1 one-move files killed midway come back":
        Kill([(f"f{i}.txt", f"g{i}.txt") for i in range(6)], "renameat2", 4, "back",
             offer="Son işlem yarıda kaldı: 3 dosya yeni adında, 3 dosya eski adında"),
    # 2. Parked under short names, their whole names kept in folders the recovery then needed.
    "2 swap of a 250- and a 246-byte name killed after both are parked":
        Kill([(L250, L246), (L246, L250)], "renameat2", 3, "back",
             offer="Son işlem yarıda kaldı: 0 dosya yeni adında, 0 dosya eski adında, "
                   "2 dosya geçici adda"),
    # 3. A name past 255 bytes (within 255 UTF-16 units) killed while parked on exFAT.
    "3 exFAT name over 255 bytes killed while parked":
        Kill([("kiril.txt", "kiril2.txt"), (K256, "kiril.txt")], "renameat", 3, "back",
             where="exfat"),
    # 4. Killed between claiming the new name with a placeholder and moving over it (the file
    #    system has no no-replace rename, as exFAT).
    "4 killed between claiming a placeholder and moving over it":
        Kill([("a.txt", "b.txt"), ("c.txt", "d.txt")], "renameat", 2, "back",
             offer="Son işlem yarıda kaldı: 1 dosya yeni adında, 1 dosya eski adında",
             strace=NO_NOREPLACE),
    # 5. Without a no-replace rename (ntfs-3g), killed at the step that completes the second
    #    move (its renameat, or the unlinkat of a link + unlink): no file may be left under two
    #    names.
    "5 no second name when killed without a no-replace rename":
        Kill([("a.txt", "b.txt"), ("b.txt", "a.txt")], "renameat,unlinkat", 2, "finish",
             offer="Son işlem yarıda kaldı: 0 dosya yeni adında, 1 dosya eski adında, "
                   "1 dosya geçici adda",
             strace=NO_NOREPLACE),
    # 6. A swap killed with one file placed: the other's temporary name told only its old name,
    #    which its partner then held.
    "6 killed swap finishes the file whose new name is free":
        Kill([("a.txt", "b.txt"), ("b.txt", "a.txt")], "renameat2", 4, "finish",
             offer="Son işlem yarıda kaldı: 1 dosya yeni adında, 0 dosya eski adında, "
                   "1 dosya geçici adda"),
}
OTHERS = {
    "7 a fifo in the batch is refused before anything moves": fifo_case,
    "7 a find past 64 KB is refused before it is compiled": long_find_case,
}


def main():
    wanted = sys.argv[2:]
    if shutil.which("strace") is None:
        print("skipped: strace is not installed")
        return 0
    problems = []
    for label, case in KILLS.items():
        if wanted and label.split()[0] not in wanted:
            continue
        if case.where == "exfat":
            with kill_test.fuse_mount(label, ["mkfs.exfat"], ["mount.exfat-fuse"]) as mnt:
                if mnt is not None:
                    found = kill_case(label, case, mnt)
                    problems += found
                    print(f"{label}: {'FAIL' if found else 'ok'}")
            continue
        found = kill_case(label, case, tempfile.gettempdir())
        problems += found
        print(f"{label}: {'FAIL' if found else 'ok'}")
    for label, check in OTHERS.items():
        if wanted and label.split()[0] not in wanted:
            continue
        found = check(label)
        problems += found
        print(f"{label}: {'FAIL' if found else 'ok'}")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
