#!/usr/bin/env bash
# Runs one engine test command under its own Xvfb server. The server picks a
# free display itself (-displayfd), so parallel test runs never collide.
# Listing the tests (gtest discovery at build time) needs no display.
set -euo pipefail

for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

command -v Xvfb >/dev/null || { echo "run_with_xvfb: Xvfb is not installed (Debian package xvfb)" >&2; exit 1; }

dir="$(mktemp -d)"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

display=""
if ! read -r -t 20 display <"$dir/display" || [ -z "$display" ]; then
  echo "run_with_xvfb: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
