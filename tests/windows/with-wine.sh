#!/usr/bin/env bash
# with-wine.sh PREFIX COMMAND...: runs COMMAND with Wine on a private Xvfb and the Wine prefix
# PREFIX (made on first use), so that nothing of the user's Wine or display is touched; stops
# the prefix's Wine server and the X server afterwards, whatever COMMAND did.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset KRITZELBAU_PLATFORM SDL_VIDEODRIVER

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# Any free display, or the first free one of KB_XVFB_DISPLAYS ("71 72 73") on a shared machine.
if [ -z "${KB_XVFB_DISPLAYS:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3
else
  for display in $KB_XVFB_DISPLAYS; do
    [ ! -e "/tmp/.X$display-lock" ] || continue
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 50); do
      xdpyinfo -display ":$display" >/dev/null 2>&1 && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$xvfb_pid" 2>/dev/null && break
    xvfb_pid=
  done
  [ -n "$xvfb_pid" ] || { echo "none of the displays $KB_XVFB_DISPLAYS is free"; exit 1; }
fi
export DISPLAY=":$display"

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
"$@"
