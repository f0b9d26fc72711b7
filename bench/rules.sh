#!/usr/bin/env bash
# The rules engine on 100,000 varied names (mixed scripts, dots, spaces) under
#   (a) plain find/replace + case upper + numbering,
#   (b) a regex with groups and \g<name> + case title, and
#   (c) a regex repeating an item that can match an empty text {1,3} times (the dialect's own
#       matcher), beside (d) the same pattern without the repeat (PCRE2), both + case title,
# against a Python 3 loop doing the same computation with re.sub and str methods on the same
# names. The two must produce the same names; a difference is reported on standard error.
# Then rules that would build huge names or backtrack for hours, through the bridge: the time to
# the refusal and the peak memory (needs GNU time, /usr/bin/time).
set -euo pipefail
build="${KORVANE_BUILD:?}"
count=100000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir/names" "$count" <<'PY'
import random, sys
path, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20240601)
words = ["tatil", "IMG", "foto", "Rapor", "çağrı", "Ünlü", "ıslak", "İSTANBUL", "straße", "ΟΔΟΣ",
         "Αθήνα", "москва", "Привет", "東京", "写真", "القاهرة", "naïve", "école", "ǆemal", "DSC",
         "video", "Yaz", "kış", "Şubat", "Ağustos", "notes", "draft", "final", "v2", "😀"]
seps = [" ", "_", "-", ".", "  ", " - "]
exts = [".jpg", ".JPG", ".png", ".tar.gz", ".txt", ".pdf", ".mp4", "", ".", ".jpeg"]
with open(path, "w", encoding="utf-8", newline="\n") as f:
    for i in range(count):
        parts = []
        for k in range(rnd.randint(1, 4)):
            if k:
                parts.append(rnd.choice(seps))
            parts.append(rnd.choice(words) if rnd.random() < 0.75 else str(rnd.randint(0, 99999)))
        name = "".join(parts) + rnd.choice(exts)
        if rnd.random() < 0.03:
            name = "." + name
        f.write(name + "\n")
PY

# The Python reference: the same twelve steps for these two rule sets, settings read once.
reference() {
  python3 - "$dir/names" "$1" "$dir/py.$1" <<'PY'
import re, sys, time
names_path, which, out_path = sys.argv[1:4]
with open(names_path, encoding="utf-8") as f:
    names = f.read().split("\n")[:-1]
FORBIDDEN = str.maketrans({c: "_" for c in '<>:"/\\|?*'})
def split(name):
    cut = max(name.rfind("\\"), name.rfind("/")) + 1
    part = name[cut:]
    dot = name.rfind(".")
    if dot >= cut and part.lstrip(".").find(".") >= 0:
        return name[:dot], name[dot:]
    return name, ""
def finish(stem, ext):
    stem = stem.translate(FORBIDDEN).strip(" .")
    return (stem or "dosya") + ext
if which == "plain":
    def new_name(name, i):
        stem, ext = split(name)
        stem = stem.replace(" ", "-").upper()
        n = 1 + i
        stem = f"{n:03d}_{stem}"
        return finish(stem, ext)
elif which == "regex":
    rx = re.compile(r"(?P<word>\w+)[ _-]+(\d+)")
    def new_name(name, i):
        stem, ext = split(name)
        stem = rx.sub(r"\2 \g<word>", stem).title()
        return finish(stem, ext)
else:
    rx = re.compile(r"(?P<word>\w+)((?:[ _-]?){1,3})(\d+)" if which == "repeat"
                    else r"(?P<word>\w+)((?:[ _-]?))(\d+)")
    def new_name(name, i):
        stem, ext = split(name)
        stem = rx.sub(r"\3\2\g<word>", stem).title()
        return finish(stem, ext)
best = None
for _ in range(3):
    t0 = time.perf_counter()
    out = [new_name(n, i) for i, n in enumerate(names)]
    t = (time.perf_counter() - t0) / len(names) * 1e9
    best = t if best is None else min(best, t)
with open(out_path, "w", encoding="utf-8", newline="\n") as f:
    f.write("".join(o + "\n" for o in out))
print(f"{best:.1f}")
PY
}

row() {
  local which=$1 label=$2
  local ours theirs
  ours=$("$build/bench/bench_rules" "$dir/names" "$which" "$dir/ours.$which")
  theirs=$(reference "$which")
  if ! cmp -s "$dir/ours.$which" "$dir/py.$which"; then
    echo "bench/rules.sh: ($which) our names differ from the Python loop's" >&2
  fi
  printf '%s\t%d names\t%s ns/name\t%s ns/name (Python loop)\t%s\n' "$label" "$count" "$ours" \
    "$theirs" "$(python3 -c "print(f'{$theirs/$ours:.1f}x')")"
}

row plain "rules: find/replace + upper + numbering"
row regex "rules: regex groups + \\g<name> + title"
row repeat "rules: regex (?:[ _-]?){1,3} (own matcher) + title"
row once "rules: the same without the repeat (PCRE2) + title"

# Rules that would build huge names or match for hours, through the bridge as the page sends them:
# the time until the preview refuses them and the bridge's peak memory (before the bounds, the
# first three took 3.8 to 7.3 GB and the fourth about 3.5 hours).
python3 - "$dir" <<'PY'
import json, sys
d = sys.argv[1]
def request(name, names, rules):
    files = [{"path": f"{d}/{n}", "name": n, "dir": d} for n in names]
    with open(f"{d}/req.{name}", "w", encoding="utf-8") as f:
        f.write(json.dumps({"op": "preview_rename", "args": [files, rules]}) + "\n")
request("nums", [f"f{i:03d}.txt" for i in range(100)],
        {"mode": "template", "template": "{num}" * 100000, "number_digits": 4096})
request("names", ["n" * 1020 + ".txt"], {"mode": "template", "template": "{name}" * 1000000})
request("groups", ["g" * 1000], {"mode": "regex", "find": "(.)", "replace": "\\1" * 1000000})
# Catastrophic backtracking on legal names of 232-255 bytes: one search past its bound.
request("catastrophic", [("a" * 24 + "b") * 9 + f"{i:03d}.txt" for i in range(10000)],
        {"mode": "regex", "find": "(?:(a+)+c)|b", "replace": ""})
# The same with shorter runs: every search stays within its bound, the batch's budget ends it.
request("budget", [("a" * 14 + "b") * 16 + f"{i:03d}.txt" for i in range(10000)],
        {"mode": "regex", "find": "(?:(a+)+c)|b", "replace": ""})
PY
bounded() {
  local which=$1 label=$2 files=$3 out
  out=$( { /usr/bin/time -f '%e %M' "$build/src/app/korvane-bridge" <"$dir/req.$which" >"$dir/ans.$which"; } 2>&1)
  local answer
  answer=$(python3 -c "
import json, sys
e = json.load(open(sys.argv[1]))['value'].get('error', 'no failure')
print(e if len(e) < 64 else e[:40] + ' ... ' + e[-12:])" "$dir/ans.$which")
  printf '%s\t%d files\t%.2f s to the refusal\t%d MB peak\t%s\n' "$label" "$files" \
    "${out% *}" "$(( ${out#* } / 1024 ))" "$answer"
}
bounded nums "preview: template {num}x100000, 4096 digits" 100
bounded names "preview: template {name}x1000000, 1 KB name" 1
bounded groups "preview: regex (.) -> \\1x1000000, 1000-char name" 1
bounded catastrophic "preview: regex (?:(a+)+c)|b, 255-byte names" 10000
bounded budget "preview: the same, every search within its bound" 10000
