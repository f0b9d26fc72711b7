#!/usr/bin/env python3
"""apply_rename through the headless runner with input the page should never send, and with file
names that are not UTF-8 (carried in JSON as lone surrogates \\udc80..\\udcff, one per byte).

usage: runner_input_test.py BRIDGE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

BRIDGE = sys.argv[1]
failures = []


def call(args):
    line = json.dumps({"op": "apply_rename", "args": args}) + "\n"
    p = subprocess.run([BRIDGE], input=line.encode(), capture_output=True, timeout=300)
    out = p.stdout.decode().splitlines()
    if p.returncode != 0 or len(out) != 1:
        raise RuntimeError(f"runner failed ({p.returncode}): {p.stdout[:300]!r} {p.stderr[:300]!r}")
    return json.loads(out[0])


def surrogates(raw):
    """bytes -> the str the JSON text carries for them."""
    return raw.decode("utf-8", "surrogateescape")


def names(d):
    return sorted(os.listdir(os.fsencode(d)))


def expect(label, got, **want):
    for key, value in want.items():
        actual = got.get(key) if key != "error_has" else got.get("error", "")
        if key == "error_has":
            if value not in actual:
                failures.append(f"{label}: error {actual!r} lacks {value!r}")
        elif actual != value:
            failures.append(f"{label}: {key} is {actual!r}, expected {value!r}")


def descriptor_limit():
    """A swap in each of 1,200 folders with at most 1,024 descriptors (hard limit too): the run
    keeps a bounded set of folders open and renames in every one."""
    import resource
    d = tempfile.mkdtemp(prefix="korvane-folders-")
    try:
        items = []
        for i in range(1200):
            sub = os.path.join(d, f"d{i}")
            os.mkdir(sub)
            for name in ("a", "b"):
                with open(os.path.join(sub, name), "w") as f:
                    f.write(name)
            items += [{"path": os.path.join(sub, "a"), "new": "b"},
                      {"path": os.path.join(sub, "b"), "new": "a"}]
        line = json.dumps({"op": "apply_rename", "args": [items]}) + "\n"
        p = subprocess.run([BRIDGE], input=line.encode(), capture_output=True, timeout=300,
                           preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                                 (1024, 1024)))
        r = json.loads(p.stdout.decode().splitlines()[0])
        expect("1,200 folders at 1024 descriptors", r.get("value", {}),
               message="2400 dosya yeniden adlandırıldı.")
        for i in (0, 1199):
            with open(os.path.join(d, f"d{i}", "a")) as f:
                if f.read() != "b":
                    failures.append(f"1,200 folders: d{i} not swapped")
    finally:
        shutil.rmtree(d)


def unknown_operation():
    """An unknown operation's name is quoted short, however long it is."""
    line = json.dumps({"op": "x" * 5_000_000, "args": []}) + "\n"
    p = subprocess.run([BRIDGE], input=line.encode(), capture_output=True, timeout=300)
    r = json.loads(p.stdout.decode().splitlines()[0])
    if r.get("ok") or len(r.get("error", "")) > 300 or "Bilinmeyen işlem" not in r.get("error", ""):
        failures.append(f"unknown operation answered {str(r)[:300]}")


def main():
    d = tempfile.mkdtemp(prefix="korvane-input-")
    try:
        db = os.fsencode(d)
        with open(db + b"/\xff\xfe.txt", "w") as f:
            f.write("x")
        with open(db + b"/a.txt", "w") as f:
            f.write("a")
        before = names(d)

        # Names that are not UTF-8 go to the disk as the very bytes they were read as.
        r = call([[{"path": surrogates(db + b"/\xff\xfe.txt"), "new": surrogates(b"ok\xe9.txt")},
                   {"path": surrogates(db + b"/\xc3(.txt"), "new": "x"}]])
        expect("not UTF-8", r, ok=True)
        v = r.get("value", {})
        expect("not UTF-8", v, success=False, renamed=1,
               errors=["Bulunamadı: " + surrogates(b"\xc3(.txt")])
        if b"ok\xe9.txt" not in names(d):
            failures.append(f"not UTF-8: {names(d)}")
        os.rename(db + b"/ok\xe9.txt", db + b"/\xff\xfe.txt")

        # Each of these is refused before any file moves, and the call itself still answers.
        bad = {
            "element not an object": [[{"path": d + "/a.txt", "new": "b.txt"}, [1, 2]]],
            "path not text": [[{"path": 12, "new": "b.txt"}]],
            "new with a separator": [[{"path": d + "/a.txt", "new": "sub/b.txt"}]],
            "new with a NUL": [[{"path": d + "/a.txt", "new": "b\u0000.txt"}]],
            "new climbing out": [[{"path": d + "/a.txt", "new": "../b.txt"}]],
            "items not a list": ["a.txt"],
            "missing new": [[{"path": d + "/a.txt"}]],
        }
        for label, args in bad.items():
            r = call(args)
            expect(label, r, ok=True)
            v = r.get("value", {})
            expect(label, v, success=False, renamed=0)
            if "error" not in v:
                failures.append(f"{label}: no error in {v}")
            if names(d) != before:
                failures.append(f"{label}: the folder changed: {names(d)}")
        expect("missing new", call([[{"path": d + "/a.txt"}]])["value"], error="'new'")

        # null, and a huge list of files that are not there.
        expect("null", call([None])["value"], success=True, renamed=0, errors=[],
               message="0 dosya yeniden adlandırıldı.")
        n = 200000
        r = call([[{"path": f"{d}/m{i}", "new": "n"} for i in range(n)]])
        v = r.get("value", {})
        expect("huge list", v, success=False, renamed=0,
               message=f"0 dosya yeniden adlandırıldı. {n} hata.")
        if len(v.get("errors", [])) != n:
            failures.append(f"huge list: {len(v.get('errors', []))} errors")
        if names(d) != before:
            failures.append(f"at the end the folder holds {names(d)}")
    except Exception as e:  # noqa: BLE001
        failures.append(str(e))
    finally:
        shutil.rmtree(d)
    descriptor_limit()
    unknown_operation()
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
