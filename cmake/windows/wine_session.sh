#!/usr/bin/env bash
# The Wine session of one test run, set up and torn down by CTest's fixture.
#
#   wine_session.sh start SESSION_DIR
#   wine_session.sh stop SESSION_DIR
#
# start: a fresh prefix in SESSION_DIR/prefix, configured without prompts (no
# window-manager frames, no crash dialog), one persistent wineserver for the
# whole run, and a desktop of its own (Xvfb on a free display + openbox) for
# tests that open windows. SESSION_DIR/env holds what wine_run.sh needs.
# stop: ends the wineserver (and every Wine process of the prefix) and the
# desktop.
#
# Nothing started here keeps the test's standard streams: CTest waits for them
# to close, so a server or desktop holding them would hang the run.
set -uo pipefail

action="${1:?usage: wine_session.sh start|stop SESSION_DIR}"
session="${2:?usage: wine_session.sh start|stop SESSION_DIR}"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

die() { printf 'wine session: %s\n' "$*" >&2; exit 1; }

stop_session() {
  if [ -d "$session/prefix" ]; then
    WINEPREFIX="$session/prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  local name pid
  for name in openbox xvfb; do
    [ -f "$session/$name.pid" ] || continue
    pid="$(cat "$session/$name.pid")"
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$session/$name.pid"
  done
  rm -f "$session/env"
}

case "$action" in
  start) ;;
  stop) stop_session; exit 0 ;;
  *) die "unknown action '$action'" ;;
esac

# What a previous run left behind goes first.
stop_session
rm -rf "$session"
mkdir -p "$session/prefix" || die "cannot create $session"
session="$(cd "$session" && pwd)"
export WINEPREFIX="$session/prefix"
log="$session/session.log"

for tool in wine wineserver Xvfb openbox; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done

# The desktop: Xvfb picks a free display itself and writes its number.
exec 3>"$session/display"
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp </dev/null >>"$log" 2>&1 &
echo $! >"$session/xvfb.pid"
exec 3>&-
for _ in $(seq 100); do [ -s "$session/display" ] && break; sleep 0.1; done
[ -s "$session/display" ] || { stop_session; die "Xvfb did not start (see $log)"; }
export DISPLAY=":$(tr -d '[:space:]' <"$session/display")"
setsid openbox --sm-disable </dev/null >>"$log" 2>&1 &
echo $! >"$session/openbox.pid"

# One server for the run: each Wine start then attaches to it instead of
# starting (and later waiting out) a server of its own.
setsid wineserver -p </dev/null >>"$log" 2>&1 || { stop_session; die "wineserver did not start (see $log)"; }

wine wineboot -i </dev/null >>"$log" 2>&1 || { stop_session; die "wineboot -i failed (see $log)"; }
# Without frames from the window manager (its frame would cover the window's own
# top band), and a crash ends the process instead of waiting in a dialog.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f </dev/null >>"$log" 2>&1 \
  || { stop_session; die "could not set Decorated=N (see $log)"; }
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1 \
  || { stop_session; die "could not set ShowCrashDialog=0 (see $log)"; }

# Wine 8 presents itself as Windows 7 by default; the program targets Windows 10.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f </dev/null >>"$log" 2>&1 \
  || { stop_session; die "could not set the Windows version (see $log)"; }

printf 'WINEPREFIX=%q\nDISPLAY=%q\n' "$WINEPREFIX" "$DISPLAY" >"$session/env"
printf 'wine session ready: prefix %s, display %s\n' "$WINEPREFIX" "$DISPLAY"
