#!/usr/bin/env bash
# Runs one Windows executable under Wine in the test run's session (see
# wine_session.sh): wine_run.sh PROGRAM.exe [ARGS...]. The session folder comes
# from MARLO_WINE_SESSION, which every Windows test carries.
#
# Arguments that are absolute paths of existing files, or of new files in an
# existing folder other than /, are handed over as Wine paths (Z:\...). The program's output goes through files, not through the
# caller's pipes: processes Wine starts on the program's behalf may outlive it,
# and CTest would wait for them to close an inherited pipe. Exit statuses are
# 8-bit, as Wine reports them.
set -uo pipefail

session="${MARLO_WINE_SESSION:-}"
[ -n "$session" ] || { echo "wine_run.sh: MARLO_WINE_SESSION is not set (run the test through ctest)" >&2; exit 125; }
[ -f "$session/env" ] || { echo "wine_run.sh: no Wine session in $session (its setup test did not run or failed)" >&2; exit 125; }
# shellcheck source=/dev/null
. "$session/env"
export WINEPREFIX DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

program="${1:?usage: wine_run.sh PROGRAM [ARGS...]}"
shift
args=()
for arg in "$@"; do
  parent="$(dirname -- "$arg")"
  if [[ "$arg" == /* ]] && { [ -e "$arg" ] || { [ "$parent" != / ] && [ -d "$parent" ]; }; }; then
    arg="Z:${arg//\//\\}"
  fi
  args+=("$arg")
done

out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
wine "$program" "${args[@]}" </dev/null >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
