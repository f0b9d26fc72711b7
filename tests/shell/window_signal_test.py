#!/usr/bin/env python3
"""SIGTERM to the real window in the middle of a large rename.

usage: window_signal_test.py PROGRAM PAGE_DIR LOG_DIR

A copy of the program, with page/signal.html beside it as its page, runs in its own X server
(Xvfb). The page starts a rotation of 3,000 files through the real web channel once the test has
attached strace to the window's worker thread (the thread every rename runs on); strace sends
that thread SIGTERM as it makes the chosen rename, the way a shutdown or `kill PID` would come,
but at a known point. Then: the window has ended by itself with exit 0, every file's content is
there exactly once, under its old name when the signal came while parking (the run puts back what
it parked) or under its new name when it came while placing (the run finishes), no temporary
name is left, and no run record is left in the state folder.

Every wait is for a condition, polled every 0.1 s; its bound (120 s) only ends a hung program.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM, PAGE, LOG = (os.path.realpath(a) for a in sys.argv[1:4])
COUNT = 3000
BOUND = 120

# name, the rename of the worker thread SIGTERM comes at (1..COUNT park, the rest place), where
# every file is to end up.
CASES = [
    ("at the first park", 1, "old"),
    ("halfway through parking", COUNT // 2, "old"),
    ("at the first placement", COUNT + 1, "new"),
    ("at the last placement but one", 2 * COUNT - 1, "new"),
]


class Failure(Exception):
    pass


def wait_for(what, test):
    end = time.monotonic() + BOUND
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"no {what} within {BOUND} s")
        time.sleep(0.1)


def file_name(i):
    return f"dosya_{i:05d}.txt"


def worker_thread(pid):
    """The thread of the window's operations, by the name the program gives it."""
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() == "korvane-worker":
                    return tid
    except OSError:
        pass
    return None


def contents(folder):
    out = {}
    for e in os.scandir(folder):
        with open(e.path) as f:
            out[e.name] = f.read()
    return out


def run_case(label, when, goal, display, work):
    case = os.path.join(work, f"case-{when}")
    home, tmp, run = (os.path.join(case, d) for d in ("home", "tmp", "run"))
    app = os.path.join(case, "app")
    data = os.path.join(case, "data")
    files, control = os.path.join(data, "files"), os.path.join(data, "control")
    for d in (home, tmp, run, app, files, control):
        os.makedirs(d, mode=0o700)
    for i in range(COUNT):
        with open(os.path.join(files, file_name(i)), "w") as f:
            f.write(str(i))
    shutil.copy(PROGRAM, os.path.join(app, "korvane"))
    shutil.copy(os.path.join(os.path.dirname(PROGRAM), "preload.js"), app)
    shutil.copy(os.path.join(PAGE, "signal.html"), os.path.join(app, "index.html"))
    with open(os.path.join(PAGE, "signal.js")) as f:
        script = f.read().replace("@DATA@", data).replace("@COUNT@", str(COUNT))
    with open(os.path.join(app, "signal.js"), "w") as f:
        f.write(script)

    out = open(os.path.join(LOG, f"window-{when}.out"), "w")
    env = {"DISPLAY": display, "HOME": home, "TMPDIR": tmp, "XDG_RUNTIME_DIR": run,
           "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    window = subprocess.Popen([os.path.join(app, "korvane")], env=env, stdout=out, stderr=out,
                              stdin=subprocess.DEVNULL)
    tracer = None
    try:
        def worker():
            if window.poll() is not None:
                raise Failure(f"the window ended ({window.returncode}) before the rename began")
            return worker_thread(window.pid)

        tid = wait_for("worker thread in the window", worker)
        strace_log = os.path.join(LOG, f"strace-{when}.out")
        tracer = subprocess.Popen(
            ["strace", "-p", tid, "-o", "/dev/null", "-e", "trace=renameat2", "-e",
             f"inject=renameat2:signal=TERM:when={when}"],
            stdout=subprocess.DEVNULL, stderr=open(strace_log, "w"))

        def attached():
            with open(strace_log) as f:
                text = f.read()
            if tracer.poll() is not None:
                raise Failure(f"strace could not attach to the worker thread: {text[-500:]}")
            return "attached" in text

        wait_for("strace attached to the worker thread", attached)
        open(os.path.join(control, "go"), "w").close()
        try:
            code = window.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            raise Failure(f"the window still runs {BOUND} s after the rename was started")
        tracer.wait(timeout=BOUND)
    finally:
        for p in (tracer, window):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        out.close()

    problems = []
    if code != 0:
        problems.append(f"{label}: the window ended with {code}, not 0")
    got = contents(files)
    if goal == "old":
        want = {file_name(i): str(i) for i in range(COUNT)}
    else:
        want = {file_name((i + 1) % COUNT): str(i) for i in range(COUNT)}
    if got != want:
        extra = sorted(set(got) - set(want))
        wrong = sorted(k for k in set(got) & set(want) if got[k] != want[k])
        problems.append(f"{label}: not every file under its {goal} name: {len(got)} files, "
                        f"extra {extra[:3]}, wrong content {wrong[:3]}")
    state = os.path.join(home, ".local", "state", "korvane")
    left = sorted(os.listdir(state)) if os.path.isdir(state) else []
    if left:
        problems.append(f"{label}: run records left: {left}")
    if not problems:
        print(f"window signal test: SIGTERM {label} (rename {when}): the window ended with 0, "
              f"every file under its {goal} name, no record")
    shutil.rmtree(case)
    return problems


def main():
    for tool in ("Xvfb", "strace"):
        if shutil.which(tool) is None:
            print(f"window signal test: skipped, {tool} is not installed (scripts/setup installs it)")
            return 0
    shutil.rmtree(LOG, ignore_errors=True)
    os.makedirs(LOG)
    work = tempfile.mkdtemp(prefix="korvane-window-signal-")
    # Xvfb writes the number of the display it took into the pipe once it serves it.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    problems = []
    try:
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        shown = ":" + number
        for label, when, goal in CASES:
            try:
                problems += run_case(label, when, goal, shown, work)
            except Failure as e:
                problems.append(f"{label}: {e}")
    except Failure as e:
        problems.append(str(e))
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(f"window signal test: FAIL: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
