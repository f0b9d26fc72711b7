#!/usr/bin/env bash
# Names from what files hold: 10,000 photos with EXIF (made by bench_details_make), through the
# runner (korvane-bridge, one process per request, its start included, best of seven; the three
# previews of (c), (d) and (e) best of eleven, taking turns):
#   (a) preview_rename with {tarih} (the date taken) on records that bring no details, so the
#       preview reads every photo's EXIF: at most 2 s;
#   (b) the page's way: read_details, then the same preview on records that bring them, each
#       with the keys of its details that the template reads alone, as the page sends them;
#   (c) a second preview on the same files (their details brought so), other rules, against
#   (d) a preview without details (plain records, a plain template): (c)/(d) at most 1.2; and
#       against
#   (e) the same records (details brought) under rules that use none.
set -euo pipefail
build="${KORVANE_BUILD:?}"
count=10000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/photos"
"$build/bench/bench_details_make" "$dir/photos" "$count"
python3 - "$build/src/app/korvane-bridge" "$dir/photos" "$count" <<'PY'
import json, statistics, subprocess, sys, time
bridge, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])

def call(lines):
    out = subprocess.run([bridge], input="".join(json.dumps(l, ensure_ascii=False) + "\n" for l in lines),
                         capture_output=True, text=True, check=True).stdout.splitlines()
    return [json.loads(o) for o in out]

def timed_together(*requests, rounds=7):
    # The requests take turns, round after round, so that the load of the machine falls alike on
    # the previews a ratio compares; each keeps its best time, and every round's times are kept
    # for the ratio of a round (see round_ratio).
    # Each request is made bytes before the clock runs, and each answer read as text after it
    # stops: Python holds a text with a Turkish letter (the templates) at two bytes a character
    # and takes 1.6 ms to encode such a request of 1.6 MB, which is no part of the runner's time.
    data = ["".join(json.dumps(l, ensure_ascii=False) + "\n" for l in lines).encode()
            for lines in requests]
    best, out = [None] * len(data), [None] * len(data)
    times = [[] for _ in data]
    for _ in range(rounds):
        for k, d in enumerate(data):
            t0 = time.perf_counter()
            answer = subprocess.run([bridge], input=d, capture_output=True, check=True).stdout
            t = time.perf_counter() - t0
            out[k] = answer.decode()
            times[k].append(t)
            best[k] = t if best[k] is None else min(best[k], t)
    answers = [(b * 1000, [json.loads(o) for o in o_.splitlines()]) for b, o_ in zip(best, out)]
    return answers, times

def round_ratio(times_a, times_b):
    # A preview of 10,000 rows takes some 30 ms, start included, and a busy machine moves a single
    # run by as much: the median of the rounds' own ratios (the two ran one after the other) is
    # steadier than a ratio of two best times.
    return statistics.median(a / b for a, b in zip(times_a, times_b))

def timed(lines):
    return timed_together(lines)[0][0]

files = call([{"op": "list_folder", "args": [folder]}])[0]["value"]["files"]
assert len(files) == count, len(files)
bare = [{"name": f["name"], "dir": f["dir"], "path": f["path"]} for f in files]
by_date = {"mode": "template", "details": True, "template": "{tarih:YYYY-AA-GG_sa.dk}_{num}"}
other = {"mode": "template", "details": True, "template": "{kamera}_{genişlik}x{yükseklik}_{num}"}
plain = {"mode": "template", "template": "{name}_{num}"}

ta, ra = timed([{"op": "preview_rename", "args": [bare, by_date]}])
va = ra[0]["value"]
assert va["success"] and va["results"][1]["new"] == "2026-07-01_00.01_002.jpg", va["results"][1]
# The keys of the details each template reads, which the page's records bring alone
# (detailKeys in src/web/js/placeholders.js).
by_date_keys = ["taken", "modified", "note"]
other_keys = ["camera", "width", "height", "note"]

def bringing(details, keys):
    return [dict(r, details={k: v for k, v in d.items() if k in keys}) for r, d in zip(bare, details)]

details = call([{"op": "read_details", "args": [bare, ["file", "photo"]]}])[0]["value"]["details"]
tb, rb = timed([{"op": "read_details", "args": [bare, ["file", "photo"]]},
                {"op": "preview_rename", "args": [bringing(details, by_date_keys), by_date]}])
assert rb[1]["value"]["results"] == va["results"]
carrying = bringing(details, other_keys)
tb2, _ = timed([{"op": "read_details", "args": [bare, ["file", "photo"]]}])
((tc, rc), (td, rd), (te, re_)), (rounds_c, rounds_d, rounds_e) = timed_together(
    [{"op": "preview_rename", "args": [carrying, other]}],
    [{"op": "preview_rename", "args": [bare, plain]}],
    [{"op": "preview_rename", "args": [carrying, plain]}], rounds=41)
vc = rc[0]["value"]
assert vc["success"] and vc["results"][0]["new"] == "Kamera X100_4000x3000_001.jpg", vc["results"][0]
assert rd[0]["value"]["success"]
assert re_[0]["value"]["success"]
print(f"preview {{tarih}} by date taken, details read by the preview\t{count} photos\t{ta:.0f} ms\tlimit 2000 ms\t{ta/2000:.2f}")
print(f"read_details (file, photo) then nothing\t{count} photos\t{tb2:.0f} ms\t\t")
print(f"read_details, then preview on records bringing them\t{count} photos\t{tb:.0f} ms\tlimit 2000 ms\t{tb/2000:.2f}")
print(f"second preview, other rules, details brought (best times)\t{count} photos\t{tc:.0f} ms\t{td:.0f} ms without details\t{tc/td:.2f}")
print(f"second preview, other rules, details brought (median of 41 rounds' ratios; goal at most 1.2)\t{count} photos\t{statistics.median(rounds_c)*1000:.0f} ms\t{statistics.median(rounds_d)*1000:.0f} ms without details\t{round_ratio(rounds_c, rounds_d):.2f}")
print(f"second preview, other rules, details brought (best times)\t{count} photos\t{tc:.0f} ms\t{te:.0f} ms same records, rules without details\t{tc/te:.2f}")
PY
