#!/usr/bin/env bash
# The rules engine on 100,000 varied names (mixed scripts, dots, spaces) under
#   (a) plain find/replace + case upper + numbering, and
#   (b) a regex with groups and \g<name> + case title,
# against a Python 3 loop doing the same computation with re.sub and str methods on the same
# names. The two must produce the same names; a difference is reported on standard error.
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
else:
    rx = re.compile(r"(?P<word>\w+)[ _-]+(\d+)")
    def new_name(name, i):
        stem, ext = split(name)
        stem = rx.sub(r"\2 \g<word>", stem).title()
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
