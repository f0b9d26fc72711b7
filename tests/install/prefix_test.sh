#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the layout the desktop expects, valid desktop entry and
# AppStream metadata, and the installed program, which has no page beside it, showing the page from
# <prefix>/share/korvane (the window test's checks on the real page).
#
#   prefix_test.sh BUILD_DIR SOURCE_DIR LOG_DIR PAGE_FILE...
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
log=$3
shift 3
page_files=("$@")
rm -rf "$log"
mkdir -p "$log"
log=$(realpath "$log")

fail() {
  echo "prefix test: FAIL: $*" >&2
  exit 1
}
T=$(mktemp -d "${TMPDIR:-/tmp}/korvane-prefix-XXXXXX")
trap 'rm -rf "$T"' EXIT
prefix="$T/prefix ı"

cmake --install "$build" --prefix "$prefix" >"$log/install.out" || fail "cmake --install: $(cat "$log/install.out")"

[ ${#page_files[@]} -gt 0 ] || fail "no page files given"
expected=(
  bin/korvane
  "${page_files[@]/#/share/korvane/}"
  share/applications/korvane.desktop
  share/icons/hicolor/scalable/apps/korvane.svg
  share/metainfo/example.korvane.Korvane.metainfo.xml
  share/man/man1/korvane.1.gz
  share/doc/korvane/copyright
  share/doc/korvane/changelog.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/korvane.png")
done
# Exactly these files, and each PNG drawn at its own size.
diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) <(cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) ||
  fail "the installed files differ from the expected layout (above)"
for size in 16 22 24 32 48 64 128 256 512; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/korvane.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
[ -x "$prefix/bin/korvane" ] || fail "bin/korvane is not executable"
# The program, the page and the entry agree: the entry starts `korvane` with the icon `korvane`.
grep -qx 'Exec=korvane' "$prefix/share/applications/korvane.desktop" || fail "the entry does not start korvane"
grep -qx 'Icon=korvane' "$prefix/share/applications/korvane.desktop" || fail "the entry's icon is not korvane"
grep -q '<launchable type="desktop-id">korvane.desktop</launchable>' "$prefix/share/metainfo/"*.xml ||
  fail "the metainfo does not launch korvane.desktop"

# --version answers without a display (the manual page is checked by lintian, on the package).
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/korvane" --version | grep -qx 'korvane [0-9.]*' ||
  fail "korvane --version"
desktop-file-validate "$prefix/share/applications/korvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/example.korvane.Korvane.metainfo.xml" ||
  fail "appstreamcli validate"

KORVANE_WINDOW_REAL_ONLY=1 "$source/tests/shell/window_test.sh" "$prefix/bin/korvane" \
  "$source/tests/shell/page" "$log/window" || fail "the installed program failed the window test"
echo "prefix test: PASS"
