#!/usr/bin/env bash
# `make run`: installs what is missing, builds the program (Release, build/run) when needed and
# starts it. With no display it first starts a private X server (Xvfb) with a window manager
# and gives the program its own session bus, and prints how to look at the screen.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=build/run
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target corvel

program=("./$build/corvel" "$@")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "${program[@]}"
fi

# Headless: a private display, openbox for minimise/maximise/focus, and a private session bus
# (GLib would otherwise start one of its own that outlives the program).
workdir=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
started+=($!)
for _ in $(seq 100); do [ -s "$workdir/display" ] && break; sleep 0.1; done
if [ ! -s "$workdir/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
started+=($!)

cat <<MSG
Corvel runs on the virtual display $DISPLAY (no screen of its own). To look at it:
  DISPLAY=$DISPLAY xdotool search --onlyvisible --name '^Corvel\$'      # the window id
  DISPLAY=$DISPLAY xwininfo -id <window id>                            # mapped? geometry
  DISPLAY=$DISPLAY /usr/bin/python3 -c 'import gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk; w = Gdk.get_default_root_window(); Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height()).savev("corvel.png", "png", [], [])'
                                                                       # a screenshot, corvel.png
Quit with Ctrl+C.
MSG
status=0
dbus-run-session -- "${program[@]}" || status=$?
exit $status
