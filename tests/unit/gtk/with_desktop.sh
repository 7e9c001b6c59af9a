#!/usr/bin/env bash
# Runs a command on a desktop of its own: a fresh Xvfb display (1920x1080,
# the first free display number, chosen by Xvfb itself) with openbox as the
# window manager. Exits with the command's exit code.
#
#   with_desktop.sh COMMAND [ARGS...]
set -euo pipefail
trap 'echo "with_desktop: command failed at line $LINENO: $BASH_COMMAND"' ERR

for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "with_desktop: $tool is not installed (./dev test installs it)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The engine's helper processes may still be writing as they end.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
# Xvfb writes the display number, then a newline, once it accepts clients.
for _ in $(seq 1 100); do
  grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$work/display" || { echo "with_desktop: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY
for _ in $(seq 1 50); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.1
done

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for attempt in 1 2 3; do
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    wm_running && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  wm_running && break
done
wm_running || { echo "with_desktop: openbox did not start on $DISPLAY"; cat "$work/openbox.log" "$work/xvfb.log"; exit 1; }

set +e
"$@"
code=$?
set -e
exit "$code"
