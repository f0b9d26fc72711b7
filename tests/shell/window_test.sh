#!/usr/bin/env bash
# The real program in a real X server (Xvfb) with a window manager (openbox), so that size hints
# are honoured as on a desktop.
#
#   window_test.sh PROGRAM PAGE_DIR LOG_DIR
#
# 1. The program as built, on the real page: title, start size, no resizing below the minimum,
#    the page's shortcuts open the folder and file dialogs on the main window, closing ends the
#    program with exit 0 and nothing written (home, temporary folder, runtime folder, working
#    directory).
# 2. A copy of the same program in a folder of its own, with the probe page beside it as
#    index.html, started from a working directory holding another index.html: the page beside the
#    executable is the one shown, and the probe drives the real web channel (a failed call, then
#    normal ones, opening a folder, refused navigation, no remote content). Its verdict comes out
#    through the desktop's opener, which the test replaces by a recorder on PATH.
# Screenshots and the program's output go to LOG_DIR.
set -euo pipefail

program=$(realpath "$1")
page=$(realpath "$2")
log=$3
rm -rf "$log"
mkdir -p "$log"
log=$(realpath "$log")

T=$(mktemp -d "${TMPDIR:-/tmp}/korvane-window-XXXXXX")
background=()
cleanup() {
  for p in "${background[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

title='Korvane — Toplu Yeniden Adlandırma'
# Every wait is for a condition, polled every 0.1 s; its bound (120 s) is only there to end a hung
# program, far beyond what a loaded machine takes.
polls=1200

say() { echo "window test: $*"; }
shot() { import -window root "$log/$1.png" 2>/dev/null || true; }
fail() {
  echo "window test: FAIL: $*" >&2
  shot failure
  for f in "$log"/*.out; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }; done
  exit 1
}

# --- the X server and the window manager
mkdir -p "$T/wm"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$T/display" >"$log/xvfb.out" 2>&1 &
background+=($!)
for _ in $(seq "$polls"); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$T/display")"
HOME="$T/wm" openbox --sm-disable >"$log/openbox.out" 2>&1 &
background+=($!)
for _ in $(seq "$polls"); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

# --- what the program sees: its own home, temporary and runtime folders, and a recorder in place
# of the desktop's opener
mkdir -p "$T/home" "$T/tmp" "$T/run" "$T/bin" "$T/cwd"
chmod 700 "$T/run"
cat >"$T/bin/xdg-open" <<'SH'
#!/bin/sh
python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$1" >>"$KV_OPEN_LOG"
SH
chmod +x "$T/bin/xdg-open"
opened="$T/opened.log"
: >"$opened"
# Another page where the program is started from: it must never be the one shown.
cp "$page/elsewhere.html" "$T/cwd/index.html"
cp "$page/decoy.js" "$T/cwd/"

pid=""
start() {  # start WORKDIR PROGRAM NAME [LANG [NAME=VALUE...]]
  (cd "$1" && exec env -i DISPLAY="$DISPLAY" HOME="$T/home" TMPDIR="$T/tmp" XDG_RUNTIME_DIR="$T/run" \
    PATH="$T/bin:/usr/bin:/bin" LANG="${4:-C.UTF-8}" KV_OPEN_LOG="$opened" "${@:5}" "$2") >"$log/$3.out" 2>&1 &
  pid=$!
}
# Waits for a condition rather than for a time: polls COMMAND until it succeeds (bound above).
wait_until() {  # wait_until COMMAND...
  for _ in $(seq "$polls"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
size_is() { [ "$(size)" = "$1" ]; }
size_is_not() { [ "$(size)" != "$1" ]; }
window=""
find_window() {
  window=""
  for _ in $(seq "$polls"); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared"
  # The window manager has taken the window in once it has framed it (openbox then sets the
  # frame's extents on it) and it is in the normal state.
  wait_until managed || fail "the window manager did not take the window in: $(xprop -id "$window")"
}
managed() {
  xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' &&
    xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}
size() { xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
close_and_wait() {
  wmctrl -i -c "$window"
  for _ in $(seq "$polls"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs $((polls / 10)) s after its window was closed"
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
}
# The program's temporary folder is TMPDIR, which Qt and the web engine honour; the shared /tmp
# is not looked at, since other programs write there at the same time.
snapshot() {
  find "$T/home" "$T/tmp" "$T/run" "$T/cwd" "$@" -printf '%p %y %s %T@\n' | sort
}

# --- 1. the program as built, on the real page
before=$(snapshot)
start "$T/cwd" "$program" real
find_window
say "real page: window $window"

got=$(LC_ALL=C.UTF-8 xprop -id "$window" -notype _NET_WM_NAME | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')
[ "$got" = "$title" ] || fail "title is '$got', not '$title'"
wait_until size_is 1100x740 || fail "start size is $(size), not 1100x740"
# The icon (built in, or the theme's when installed), and the class by which an X11 desktop
# matches the window to its menu entry (StartupWMClass=korvane; on Wayland the desktop file name
# the program sets is the application id).
has_icon() { xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '; }
wait_until has_icon || fail "the window has no icon: $(xprop -id "$window" _NET_WM_ICON | head -c 200)"
xprop -id "$window" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "korvane", "korvane"' ||
  fail "the window's class is not korvane: $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'minimum size: 900 by 600' ||
  fail "no minimum size 900x600 in the size hints: $(xprop -id "$window" WM_NORMAL_HINTS)"
shot real-page

# Resizing works (a control that the requests reach the window manager), but not below 900x600.
# Each request too small is judged once it has taken effect: the window manager answers it by
# the nearest size the hints allow, a change from 1000x700 that the test waits for.
xdotool windowsize "$window" 1000 700
wait_until size_is 1000x700 || fail "resizing to 1000x700 gave $(size)"
xdotool windowsize "$window" 500 400
wait_until size_is_not 1000x700 || fail "the request for 500x400 changed nothing (still $(size))"
read -r w h < <(size | tr x ' ')
{ [ "$w" -ge 900 ] && [ "$h" -ge 600 ]; } || fail "resized below the minimum: ${w}x${h}"
small="${w}x${h}"
xdotool windowsize "$window" 1000 700
wait_until size_is 1000x700 || fail "resizing back to 1000x700 gave $(size)"
wmctrl -i -r "$window" -e 0,-1,-1,300,200
wait_until size_is_not 1000x700 || fail "the request for 300x200 through the WM changed nothing"
read -r w h < <(size | tr x ' ')
{ [ "$w" -ge 900 ] && [ "$h" -ge 600 ]; } || fail "resized below the minimum through the WM: ${w}x${h}"
say "resizing to 500x400 and 300x200 left $small and ${w}x${h}"
xdotool windowsize "$window" 1100 740
wait_until size_is 1100x740 || fail "resizing back to 1100x740 gave $(size)"

# The real page works the real channel: its keyboard shortcuts for choosing a folder and choosing
# files open the dialogs on the main window (select_folder / select_files on the GUI thread), and
# cancelling leaves the window as it was.
dialog=""
open_dialog() {  # open_dialog KEYS NAME
  dialog=""
  # The window shows before its page has loaded, and a key pressed before the page listens is
  # lost: the keys are pressed again every 5 s until the dialog shows (once it shows, it is modal
  # and takes the keys itself).
  for _ in $(seq $((polls / 50))); do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool mousemove --window "$window" 700 600 click 1
    xdotool key --clearmodifiers "$1"
    for _ in $(seq 50); do
      dialog=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" | head -n1 || true)
      [ -n "$dialog" ] && break 2
      sleep 0.1
    done
  done
  [ -n "$dialog" ] || fail "$1 on the real page opened no $2 dialog"
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$window")\$" ||
    fail "the $2 dialog does not belong to the main window: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
  wait_until dialog_managed || fail "the window manager did not take the $2 dialog in"
  shot "$2-dialog"
  # Qt's own texts come in Turkish: the dialog's title is not Qt's English one.
  local dialog_title
  dialog_title=$(LC_ALL=C.UTF-8 xprop -id "$dialog" -notype _NET_WM_NAME | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p')
  case "$dialog_title" in
    "" | "Find Directory" | "Open") fail "the $2 dialog is titled '$dialog_title', not in Turkish" ;;
  esac
  xdotool key --clearmodifiers Escape
  for _ in $(seq "$polls"); do
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$dialog" || break
    sleep 0.1
  done
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$dialog" &&
    fail "Escape did not close the $2 dialog"
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the $2 dialog was cancelled"
  say "real page: $1 opened the $2 dialog ('$dialog_title') on the main window; cancelled"
}
dialog_managed() {
  xprop -id "$dialog" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = ' &&
    xprop -id "$dialog" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}
open_dialog ctrl+o folder
open_dialog ctrl+shift+o files
# The context menu: the editing actions only, named in Turkish (see context-menu.png).
# The menu is a window of its own: it is waited for to show before the screenshot and to go
# after Escape.
menu_shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vqx "$window"; }
xdotool mousemove --window "$window" 200 240 click 3
for _ in $(seq "$polls"); do menu_shown && break; sleep 0.1; done
menu_shown || fail "no context menu showed on a right click"
shot context-menu
xdotool key --clearmodifiers Escape
for _ in $(seq "$polls"); do menu_shown || break; sleep 0.1; done
menu_shown && fail "Escape did not close the context menu"
# The page has drawn, the channel has answered and the menu has shown: by now a GL driver would
# be loaded. The window draws in software, so none of its processes maps one: no driver, no
# vendor library behind the GL dispatch (which Qt links in any case), no LLVM for a rasteriser.
gl_mapped() {  # prints the GL drivers the program's processes map
  local p
  for p in "$pid" $(pgrep -P "$pid") $(for c in $(pgrep -P "$pid"); do pgrep -P "$c"; done); do
    grep -oE '/[^ ]*(_dri\.so|libLLVM[^ /]*|lib(GLX|EGL)_[^ /]*|libgallium[^ /]*)$' "/proc/$p/maps" 2>/dev/null || true
  done | sort -u
}
gl=$(gl_mapped)
[ -z "$gl" ] || fail "the window loaded a GL driver: $gl"

close_and_wait
after=$(snapshot)
[ "$before" = "$after" ] || fail "files changed: $(diff <(echo "$before") <(echo "$after") || true)"
[ ! -s "$opened" ] || fail "a page other than the program's own was shown: $(cat "$opened")"
say "real page: closed with exit 0, nothing written"

# --- 1b. at scale 2 the screen (1600x1200) is 800x600 to the program: the window opens inside it
start "$T/cwd" "$program" scaled C.UTF-8 QT_SCALE_FACTOR=2
find_window
read -r w h < <(size | tr x ' ')
{ [ "$w" -le 1600 ] && [ "$h" -le 1200 ] && [ "$w" -ge 1200 ]; } || fail "at scale 2 the window opened at ${w}x${h} on a 1600x1200 screen"
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
{ [ $((x + w)) -le 1600 ] && [ $((y + h)) -le 1200 ]; } || fail "at scale 2 the window reaches past the screen: ${w}x${h}+${x}+${y}"
close_and_wait
say "scale 2: window ${w}x${h}+${x}+${y}, inside the screen"
# An installed program (the install tests) cannot be copied beside the probe page: it is checked on
# its own page only.
if [ "${KORVANE_WINDOW_REAL_ONLY:-}" = 1 ]; then
  say "PASS, real page only (screenshots in $log)"
  exit 0
fi

# --- 2. a copy of the program beside the probe page
app="$T/app dir ı"
data="$app/data"
mkdir -p "$data/pass" "$data/fail"
cp "$program" "$app/korvane"
cp "$page/index.html" "$page/elsewhere.html" "$page/decoy.js" "$app/"
cp "$(dirname "$program")/preload.js" "$app/"
: >"$data/b.txt"
: >"$data/a.txt"
: >"$data/ğüş ı.txt"

# A listener that records every connection: the page must make none.
python3 - "$T/port" "$T/remote.log" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    open(sys.argv[2], "a").write("connection\n")
    c.close()
PY
background+=($!)
for _ in $(seq "$polls"); do [ -s "$T/port" ] && break; sleep 0.1; done
[ -s "$T/port" ] || fail "the listener did not start"
sed -e "s/@PORT@/$(cat "$T/port")/" -e "s|@DATA@|$data|" "$page/probe.js" >"$app/probe.js"

# The probe runs in Turkish (tr_TR.UTF-8, where Qt sets the C locale from the environment and the
# decimal separator is a comma): the page's numbers must still be read as JSON writes them.
locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8' || fail "no tr_TR.UTF-8 locale here (scripts/setup generates it)"
before=$(snapshot "$app")
start "$T/cwd" "$app/korvane" probe tr_TR.UTF-8
find_window
say "probe page: window $window"
for _ in $(seq "$polls"); do grep -qE '/(pass|fail)$' "$opened" && break; sleep 0.1; done
shot probe-page
grep -qE '/(pass|fail)$' "$opened" || fail "the probe page gave no verdict within $((polls / 10)) s; opened: $(cat "$opened")"
expected=$(printf 'file://%s\nfile://%s' "$data" "$data/pass")
[ "$(cat "$opened")" = "$expected" ] ||
  fail "the probe page reports (see probe-page.png): $(cat "$opened")"
# The probe page paints no background of its own, so its empty parts show the window's colour.
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
pixel=$(convert "$log/probe-page.png" -crop "1x1+$((x + 1000))+$((y + 650))" txt:- 2>/dev/null |
  grep -o '#[0-9A-Fa-f]\{6\}' | head -n1)
[ "${pixel^^}" = "#F8FAFC" ] || fail "the page's background is $pixel, not #F8FAFC"
[ ! -s "$T/remote.log" ] || fail "the page reached a remote address"
[ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -eq 1 ] || fail "a second window opened"
close_and_wait
after=$(snapshot "$app")
[ "$before" = "$after" ] || fail "files changed: $(diff <(echo "$before") <(echo "$after") || true)"
say "probe page: channel round trips passed, closed with exit 0, nothing written"
say "PASS (screenshots in $log)"
