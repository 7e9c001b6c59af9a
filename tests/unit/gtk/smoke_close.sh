#!/usr/bin/env bash
# Smoke test of the real program on a desktop with openbox: it maps one window
# titled "Marlocasters", and ends with exit code 0 when the window manager
# closes it (Alt+F4, which openbox turns into WM_DELETE_WINDOW).
#
#   with_desktop.sh smoke_close.sh /path/to/Marlocasters
set -euo pipefail
trap 'echo "smoke: command failed at line $LINENO: $BASH_COMMAND"' ERR

app="$1"
[ -n "${DISPLAY:-}" ] || { echo "smoke: no DISPLAY; run me through with_desktop.sh"; exit 1; }
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is not installed (./dev test installs it)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The engine's helper processes may still be writing as they end.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  return 0
}
trap cleanup EXIT

fail() { echo "smoke: $*"; [ -f "$work/stderr" ] && sed 's/^/  app: /' "$work/stderr" | tail -20; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit="$1"; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A user of its own: the profile folder goes to a fresh XDG data folder.
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
env -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
  "$app" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
pids+=("$app_pid")

# xdotool search may end with an error when another window vanishes while it
# looks (the engine's helper windows come and go); its output still counts.
find_window() { { xdotool search --onlyvisible --name '^Marlocasters$' 2>/dev/null || true; } | head -1; }
window=""
deadline=$((SECONDS + 30))
until [ -n "$window" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no visible window titled Marlocasters within 30 s"
  sleep 0.1
  window="$(find_window)"
done
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window is not mapped"
[ -d "$work/data/com.talvorenix.influencer.desktop" ] || fail "no profile folder in the XDG data folder"

# Close the way a user does.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4

code=""
for _ in $(seq 1 150); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    set +e; wait "$app_pid"; code=$?; set -e
    break
  fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end within 15 s of the window manager's close"
[ "$code" -eq 0 ] || fail "exit code $code, expected 0"
echo "smoke: window $window mapped, closed through the window manager, exit code 0"
