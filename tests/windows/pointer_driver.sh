#!/bin/bash
# Runs a command beside a pointer driver on the X display: a test under Wine
# cannot start xdotool itself, so it writes one line of xdotool arguments to
# "$dir/tmp.N", renames it to "$dir/req.N" and waits for "$dir/done.N".
# Usage: pointer_driver.sh command [args...]; the command finds the folder
# (as a Wine path) in MARLO_POINTER_DIR.
set -u
# In the test run's Wine session, its display.
if [ -n "${MARLO_WINE_SESSION:-}" ] && [ -f "$MARLO_WINE_SESSION/env" ]; then
  # shellcheck source=/dev/null
  . "$MARLO_WINE_SESSION/env"
  export DISPLAY
fi
dir=$(mktemp -d)
serve() {
  while [ ! -e "$dir/stop" ]; do
    for request in "$dir"/req.*; do
      [ -e "$request" ] || continue
      n=${request##*.}
      args=$(cat "$request")
      rm -f "$request"
      # Word splitting is wanted: the line is a list of xdotool arguments.
      # shellcheck disable=SC2086
      xdotool $args >/dev/null 2>&1
      echo $? >"$dir/tmp-done.$n"
      mv "$dir/tmp-done.$n" "$dir/done.$n"
    done
    sleep 0.02
  done
}
serve &
server=$!
export MARLO_POINTER_DIR="Z:${dir//\//\\}"
"$@"
status=$?
touch "$dir/stop"
wait "$server"
rm -rf "$dir"
exit "$status"
