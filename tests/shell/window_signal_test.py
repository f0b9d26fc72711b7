#!/usr/bin/env python3
"""The real window asked to end in the middle of a large rename: by SIGTERM, and by the end of the
desktop session.

usage: window_signal_test.py PROGRAM PAGE_DIR LOG_DIR [SESSION_MANAGER_PROGRAM]

A copy of the program, with page/signal.html beside it as its page, runs in its own X server
(Xvfb). The page starts a rotation of 3,000 files through the real web channel once the test is
ready at the window's worker thread (the thread every rename runs on):

- SIGTERM: strace, attached to that thread, sends it SIGTERM as it makes the chosen rename, the way
  a shutdown or `kill PID` would come, but at a known point.
- The end of the session: the window runs under the test's session manager (session_manager.cpp,
  XSMP as an X desktop speaks it). The test holds the worker thread (ptrace) as it is about to make
  the chosen rename, has the manager ask the program to save itself for the end of the session,
  waits for its answer, and only then lets the thread go on; the manager then tells the program
  to quit, as a desktop does. On Windows WM_QUERYENDSESSION reaches the same handler.

Then: the window has ended by itself with exit 0, every file's content is there exactly once,
under its old name when the request came while parking (the run puts back what it parked) or
under its new name when it came while placing (the run finishes), no temporary name is left, and
no run record is left in the state folder.

Every wait is for a condition, polled every 0.1 s; its bound (120 s) only ends a hung program.
"""
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM, PAGE, LOG = (os.path.realpath(a) for a in sys.argv[1:4])
SESSION_MANAGER = sys.argv[4] if len(sys.argv) > 4 else ""
COUNT = 3000
BOUND = 120

# name, how the request comes, the rename of the worker thread it comes at (1..COUNT park, the
# rest place), where every file is to end up.
CASES = [
    ("SIGTERM at the first park", "sigterm", 1, "old"),
    ("SIGTERM halfway through parking", "sigterm", COUNT // 2, "old"),
    ("SIGTERM at the first placement", "sigterm", COUNT + 1, "new"),
    ("SIGTERM at the last placement but one", "sigterm", 2 * COUNT - 1, "new"),
    ("the end of the session halfway through parking", "session", COUNT // 2, "old"),
    ("the end of the session halfway through placing", "session", COUNT + COUNT // 2, "new"),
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
                    return int(tid)
    except OSError:
        pass
    return None


def contents(folder):
    out = {}
    for e in os.scandir(folder):
        with open(e.path) as f:
            out[e.name] = f.read()
    return out


class Hold:
    """ptrace on one thread: follows its system calls and keeps it stopped as it is about to make
    the n-th renameat2, the other threads running on, until release()."""

    SEIZE, INTERRUPT, SYSCALL, DETACH, GET_SYSCALL_INFO = 0x4206, 0x4207, 24, 17, 0x420E
    TRACESYSGOOD, WALL, ENTRY, RENAMEAT2 = 1, 0x40000000, 1, 316

    def __init__(self, tid):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.restype = ctypes.c_long
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p,
                                     ctypes.c_void_p]
        self.tid = tid
        self.call(self.SEIZE, None, ctypes.c_void_p(self.TRACESYSGOOD))
        self.call(self.INTERRUPT, None, None)
        self.wait()

    def call(self, request, addr, data):
        if self.libc.ptrace(request, self.tid, addr, data) < 0:
            raise Failure(f"ptrace {request:#x} on the worker thread: "
                          f"{os.strerror(ctypes.get_errno())}")

    def wait(self):
        status = ctypes.c_int()
        if self.libc.waitpid(self.tid, ctypes.byref(status), self.WALL) != self.tid:
            raise Failure(f"waitpid on the worker thread: {os.strerror(ctypes.get_errno())}")
        return status.value

    def until_rename(self, n):
        info = (ctypes.c_uint8 * 88)()
        seen, deliver = 0, 0
        while True:
            self.call(self.SYSCALL, None, ctypes.c_void_p(deliver))
            status = self.wait()
            deliver = 0
            if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                raise Failure("the worker thread ended before its rename")
            sig = os.WSTOPSIG(status)
            if sig == signal.SIGTRAP | 0x80:
                self.call(self.GET_SYSCALL_INFO, ctypes.c_void_p(ctypes.sizeof(info)), info)
                number = int.from_bytes(bytes(info[24:32]), "little")
                if info[0] == self.ENTRY and number == self.RENAMEAT2:
                    seen += 1
                    if seen == n:
                        return
            elif status >> 16 == 0:  # a signal for the thread: it gets it as it would have
                deliver = sig

    def release(self):
        self.call(self.DETACH, None, None)


class Manager:
    """The test's session manager, spoken to through its standard input and output."""

    def __init__(self, env):
        self.proc = subprocess.Popen([SESSION_MANAGER], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env, text=True)
        line = self.next()
        if not line.startswith("SESSION_MANAGER="):
            raise Failure(f"the session manager said {line!r}")
        self.address = line.split("=", 1)[1]

    def next(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], BOUND)
        line = self.proc.stdout.readline().strip() if ready else ""
        if not line:
            raise Failure("the session manager fell silent")
        return line

    def expect(self, event):
        line = self.next()
        if line != event:
            raise Failure(f"the session manager said {line!r}, not {event!r}")

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.kill()
        self.proc.wait()


def run_case(label, how, when, goal, display, work):
    case = os.path.join(work, f"case-{how}-{when}")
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

    env = {"DISPLAY": display, "HOME": home, "TMPDIR": tmp, "XDG_RUNTIME_DIR": run,
           "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    manager = tracer = window = None
    out = open(os.path.join(LOG, f"window-{how}-{when}.out"), "w")
    try:
        if how == "session":
            manager = Manager({"HOME": home, "PATH": "/usr/bin:/bin"})
            env["SESSION_MANAGER"] = manager.address
        window = subprocess.Popen([os.path.join(app, "korvane")], env=env, stdout=out,
                                  stderr=out, stdin=subprocess.DEVNULL)

        def worker():
            if window.poll() is not None:
                raise Failure(f"the window ended ({window.returncode}) before the rename began")
            return worker_thread(window.pid)

        tid = wait_for("worker thread in the window", worker)
        if how == "sigterm":
            strace_log = os.path.join(LOG, f"strace-{when}.out")
            tracer = subprocess.Popen(
                ["strace", "-p", str(tid), "-o", "/dev/null", "-e", "trace=renameat2", "-e",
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
        else:
            manager.expect("registered")
            hold = Hold(tid)
            open(os.path.join(control, "go"), "w").close()
            hold.until_rename(when)
            # The session ends while the rename waits at that point: the program has its say
            # (it asks the run to end as soon as it safely can, and quits), and only then does
            # the run go on.
            manager.send("end")
            manager.expect("save-done")
            hold.release()
            manager.send("die")
        try:
            code = window.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            raise Failure(f"the window still runs {BOUND} s after the rename was started")
        if tracer is not None:
            tracer.wait(timeout=BOUND)
    finally:
        for p in (tracer, window):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        if manager is not None:
            manager.close()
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
        print(f"window signal test: {label} (rename {when}): the window ended with 0, "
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
        for label, how, when, goal in CASES:
            if how == "session" and not SESSION_MANAGER:
                print(f"window signal test: {label}: skipped, the test session manager was not "
                      "built (it needs libSM: scripts/setup installs libsm-dev)")
                continue
            try:
                problems += run_case(label, how, when, goal, shown, work)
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
