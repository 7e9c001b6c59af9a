#!/usr/bin/env bash
# Smoke test of the real program: under Xvfb with openbox it maps one window
# titled "Marlocasters", and ends with exit code 0 when the window manager
# closes it (Alt+F4, which openbox turns into WM_DELETE_WINDOW).
#
#   smoke_close.sh /path/to/Marlocasters
# Runs itself again under xvfb-run (a free display of its own).
set -euo pipefail

app="$1"
if [ -z "${SMOKE_INNER:-}" ]; then
  for tool in xvfb-run xauth openbox xdotool xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "smoke: $tool is not installed (./dev test installs it)"; exit 1; }
  done
  SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$app"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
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

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "openbox did not start"

# A user of its own: the profile folder goes to a fresh XDG data folder.
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
env -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
  "$app" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
pids+=("$app_pid")

find_window() { xdotool search --onlyvisible --name '^Marlocasters$' 2>/dev/null | head -1; }
wait_for 30 sh -c "xdotool search --onlyvisible --name '^Marlocasters\$' | grep -q ." \
  || fail "no visible window titled Marlocasters within 30 s"
window="$(find_window)"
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
