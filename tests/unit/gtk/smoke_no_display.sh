#!/usr/bin/env bash
# Smoke test of the real program's fatal path: with no display to open, the
# shell cannot be built; the program says so on one line of standard error and
# ends with exit code 101, showing nothing.
#
#   smoke_no_display.sh /path/to/Marlocasters
set -euo pipefail

app="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
  timeout 30 "$app" >"$work/stdout" 2>"$work/stderr"
code=$?
set -e
expected="Kabuk calisma zamani baslatilamadi: "
if [ "$code" -ne 101 ]; then
  echo "smoke: exit code $code, expected 101"; cat "$work/stderr"; exit 1
fi
if ! grep -q "^$expected." "$work/stderr"; then
  echo "smoke: no line starting \"$expected\" with a reason on standard error:"; cat "$work/stderr"; exit 1
fi
if [ -e "$work/data/com.talvorenix.influencer.desktop" ]; then
  echo "smoke: the profile folder was made although start-up failed"; exit 1
fi
echo "smoke: exit code 101 with: $(grep "^$expected" "$work/stderr")"
