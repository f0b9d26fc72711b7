#!/usr/bin/env bash
# The Debian package on a fresh Debian 12: installed into a clean root, started, removed.
#
#   deb_test.sh DEB LOG_DIR
#
# 1. The package's desktop entry and AppStream metadata pass desktop-file-validate and
#    appstreamcli validate, and it holds the program, the page, the entry, the icons and the
#    metadata where the desktop looks for them.
# 2. A minimal Debian 12 root (debootstrap --variant=minbase bookworm, from the machine's own Debian
#    mirror) is made once and cached under /var/cache/korvane (KORVANE_ROOT_CACHE). Its name is a
#    hash of everything it is made from (suite, architecture, mirrors, debootstrap's version and
#    this recipe's own version), so a changed recipe makes a new one; one older than 7 days is made
#    again, since the mirror moves on. Every run works on its own copy.
# 3. apt-get installs the package into the copy with --no-install-recommends, so that its Depends
#    alone must bring everything the program needs; no development package may come with it.
# 4. The installed /usr/bin/korvane is started in the root under Xvfb and openbox running outside
#    it, through the window test's checks on the real page (title, sizes, the page's shortcuts
#    opening the dialogs, a clean exit that writes nothing).
# 5. apt-get purges the package and autoremoves what it brought; the root's file list is then the
#    same as before the install.
#
# Mounts (/proc, a /dev/shm, the window test's folder) are made only in a private mount namespace
# (unshare) of each command run in the root, so they end with that command and never show outside
# it, even when the test is killed; the root's copy can then always be deleted safely.
set -euo pipefail
shopt -s nullglob

if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install test: needs root (it makes and enters a clean Debian root), and sudo is not" \
      "installed: run scripts/test as root, or install sudo and allow this user to use it" >&2
    exit 1
  fi
  exec sudo --preserve-env=PATH "$0" "$@"
fi

deb=$(realpath "$1")
log=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rm -rf "$log"
mkdir -p "$log"
log=$(realpath "$log")

say() { echo "install test: $*"; }
fail() {
  echo "install test: FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d /var/tmp/korvane-install-XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
root="$work/root"

# --- 1. what the package holds, and its desktop files validated
mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
for f in usr/bin/korvane usr/share/korvane/index.html usr/share/korvane/renderer.js \
  usr/share/korvane/style.css usr/share/korvane/preload.js usr/share/applications/korvane.desktop \
  usr/share/icons/hicolor/scalable/apps/korvane.svg usr/share/icons/hicolor/48x48/apps/korvane.png \
  usr/share/icons/hicolor/256x256/apps/korvane.png; do
  [ -s "$work/deb/$f" ] || fail "the package has no $f"
done
[ "$(identify -format '%wx%h' "$work/deb/usr/share/icons/hicolor/48x48/apps/korvane.png")" = 48x48 ] ||
  fail "the 48x48 icon is not 48x48"
desktop-file-validate "$work/deb/usr/share/applications/korvane.desktop" ||
  fail "desktop-file-validate rejects korvane.desktop"
mapfile -t metainfo < <(find "$work/deb/usr/share/metainfo" -name '*.metainfo.xml')
[ ${#metainfo[@]} -eq 1 ] || fail "the package has ${#metainfo[@]} metainfo files, not 1"
appstreamcli validate --no-net "${metainfo[0]}" >"$log/appstream.out" 2>&1 ||
  fail "appstreamcli validate: $(cat "$log/appstream.out")"
say "contents, desktop entry and metainfo valid"

# Debian's own checks of the package: no error, and each warning printed (the project's note on
# the package says why those that remain are accepted).
lintian --tag-display-limit 0 --display-level '>=warning' "$deb" >"$log/lintian.out" 2>&1 || true
if grep -q '^E: ' "$log/lintian.out"; then
  fail "lintian reports errors: $(grep '^E: ' "$log/lintian.out")"
fi
if grep -q '^W: ' "$log/lintian.out"; then
  say "lintian warnings:"
  grep '^W: ' "$log/lintian.out" | sed 's/^/  /'
fi
say "lintian: no errors"

# --- 2. the clean root, made once
# The machine's own mirrors, from its apt sources (one-line or deb822 form).
mirror_of() {  # mirror_of PATTERN: the first source URI matching PATTERN
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v '^\s*#' | grep -oE 'https?://[^ ]+' | grep -E "$1" | head -n1 || true
}
mirror=$(mirror_of '/debian/?$')
mirror=${mirror:-http://deb.debian.org/debian}
security=$(mirror_of '/debian-security/?$')
security=${security:-http://deb.debian.org/debian-security}
arch=$(dpkg --print-architecture)
recipe="recipe 1; bookworm minbase $arch; $mirror; $security; debootstrap $(dpkg-query -W -f='${Version}' debootstrap)"
key=$(printf '%s' "$recipe" | sha256sum | cut -c1-16)
cache=${KORVANE_ROOT_CACHE:-/var/cache/korvane}
base="$cache/bookworm-$key"
mkdir -p "$cache"

make_base() {  # under the lock: a new base root, made beside and moved into place whole
  local new="$base.new.$$"
  rm -rf "$new"
  say "making the clean root ($recipe) in $base"
  unshare --mount --propagation private debootstrap --variant=minbase bookworm "$new" "$mirror" \
    >"$log/debootstrap.out" 2>&1 || {
    tail -n 30 "$log/debootstrap.out" >&2
    rm -rf "$new"
    fail "debootstrap failed"
  }
  rm -f "$new/etc/apt/sources.list"
  cat >"$new/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  rm -rf "$new/var/cache/apt/archives/"*.deb "$new/var/lib/apt/lists/"*
  echo "$recipe" >"$new/.korvane-recipe"
  rm -rf "$base"
  mv "$new" "$base"
}
# The copy is taken under the lock too, so that a run renewing the base never hands out half of
# one; a real copy, since hard links would let the root's dpkg change the cached files in place.
(
  flock 9
  if [ ! -f "$base/.korvane-recipe" ] || [ -n "$(find "$base/.korvane-recipe" -mtime +7)" ]; then
    make_base
  fi
  cp -a "$base" "$root"
) 9>"$base.lock"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs a command in the root, with /proc and a /dev/shm of its own, in a private mount namespace.
in_root() {
  unshare --mount --propagation private -- /bin/sh -ec '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    exec /usr/sbin/chroot "$root" "$@"' sh "$root" "$@"
}

# Apt's downloads are kept between runs beside the base root (apt checks each against the fresh
# index and fetches again what does not match); each run has its own copy, so parallel runs
# never share apt's locks.
debs="$cache/debs-bookworm-$arch"
mkdir -p "$debs"
find "$debs" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true
export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq >"$log/apt-update.out" 2>&1 || fail "apt-get update: $(tail -n 5 "$log/apt-update.out")"

# The file list: every path with its type, leaving out what apt, dpkg and the running system
# change for their own bookkeeping.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o \
    -path ./tmp -o -path ./var/tmp -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o \
    -path ./var/lib/dpkg \) -prune -o -printf '%y %p\n' | LC_ALL=C sort)
}
packages() { in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort; }

# --- 3. the install
before=$(file_list)
packages_before=$(packages)
cp "$deb" "$root/tmp/"
in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" >"$log/apt-install.out" 2>&1 ||
  fail "apt-get install: $(tail -n 20 "$log/apt-install.out")"
# Back into the shared downloads: what this run fetched, each file whole; out of them: what the
# mirror no longer has (apt-get autoclean's verdict).
in_root apt-get autoclean -qq >/dev/null 2>&1 || true
for f in "$root"/var/cache/apt/archives/*.deb; do
  [ -f "$debs/${f##*/}" ] || { cp "$f" "$debs/.$$.tmp" && mv "$debs/.$$.tmp" "$debs/${f##*/}"; }
done
for f in "$debs"/*.deb; do
  [ -f "$root/var/cache/apt/archives/${f##*/}" ] || rm -f "$f"
done
added=$(comm -13 <(echo "$packages_before") <(packages))
echo "$added" >"$log/packages-added.txt"
say "apt-get install brought $(echo "$added" | wc -l) packages (list in $log/packages-added.txt)"
grep -qx korvane <<<"$added" || fail "korvane is not installed"
dev=$(grep -E -- '-dev$|-dev-' <<<"$added" || true)
[ -z "$dev" ] || fail "development packages came with the package: $dev"
[ -x "$root/usr/bin/korvane" ] || fail "no /usr/bin/korvane in the root"

# --- 4. the installed program in the root, through the window test
# The program the window test starts: a launcher that runs /usr/bin/korvane in the root, in the
# working directory it was started in. The window test's folder (the program's home, temporary and
# runtime folders, its working directory) is mounted at the same path inside, so that the test's
# paths and its checks that nothing was written hold on both sides. Every step execs, so the
# process id the window test waits for is the program's. The X server outside is reached through
# its abstract socket, which a change of root does not hide.
window="$work/window"
mkdir -p "$window" "$root$window"
{
  echo '#!/bin/sh'
  printf "root='%s'\nwindow='%s'\n" "$root" "$window"
  cat <<'SH'
exec /usr/bin/unshare --mount --propagation private -- /bin/sh -ec '
  mount -t proc proc "$1/proc"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$1/dev/shm"
  mount --bind "$2" "$1$2"
  exec /usr/sbin/chroot "$1" /bin/sh -c "cd \"\$0\" && exec /usr/bin/korvane" "$3"' sh "$root" "$window" "$PWD"
SH
} >"$work/korvane-in-root"
chmod +x "$work/korvane-in-root"
installed=$(file_list)
KORVANE_WINDOW_REAL_ONLY=1 TMPDIR="$window" \
  "$top/tests/shell/window_test.sh" "$work/korvane-in-root" "$top/tests/shell/page" "$log/window" ||
  fail "the window test failed on the installed program (log in $log/window)"
say "the installed program showed its page and passed the window test"
# What the run wrote in the root outside the window test's folders. One thing is known and is the
# engine's, not the program's: Qt WebEngine's Chromium, started as root (the test runs as root),
# makes an empty folder `locales` (mode 0700) beside its helper process, in /usr/lib/qt6/libexec;
# it does not as a normal user, who may not write there. It is named here and taken away, so that
# the removal below is judged on the package alone; anything else written fails the test.
comm -13 <(echo "$installed") <(file_list) >"$log/written-by-the-run.txt"
engine_root_only='d ./usr/lib/qt6/libexec/locales'
if [ -s "$log/written-by-the-run.txt" ]; then
  unexpected=$(grep -vxF "$engine_root_only" "$log/written-by-the-run.txt" || true)
  [ -z "$unexpected" ] || fail "the program's run wrote in the root outside its folders: $unexpected"
  say "NOTE: as root, the web engine made ${engine_root_only#d .} (empty; removed before the purge check)"
  rmdir "$root/usr/lib/qt6/libexec/locales"
fi

# --- 5. the removal
in_root apt-get purge -y korvane >"$log/apt-purge.out" 2>&1 || fail "apt-get purge: $(tail -n 20 "$log/apt-purge.out")"
in_root apt-get autoremove --purge -y >>"$log/apt-purge.out" 2>&1 ||
  fail "apt-get autoremove: $(tail -n 20 "$log/apt-purge.out")"
rm -f "$root/tmp/$(basename "$deb")"
left=$(comm -13 <(echo "$packages_before") <(packages))
[ -z "$left" ] || fail "packages left after the removal: $left"
after=$(file_list)
[ "$before" = "$after" ] || fail "the removal left the root changed: $(diff <(echo "$before") <(echo "$after") || true)"
say "purge and autoremove left the root as it was ($(echo "$before" | wc -l) paths)"
say PASS
