#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine:
#   1. a silent install (/S) puts the program, the WebView2 loader and the
#      uninstaller under %LOCALAPPDATA%\Programs\<product>, a Start-menu
#      shortcut to the program, and the uninstaller's entry under the user's
#      Uninstall key;
#   2. the installed program starts: without a WebView2 runtime that is the
#      runtime-missing dialog and exit code 101 (win32_program_test, pointed
#      at the installed program);
#   3. while the program runs, an uninstall is refused and leaves everything in
#      place, and an install over it fails;
#   4. the silent uninstall the Uninstall key names removes every file, the
#      shortcut, the folder and the key, and leaves the user's window-state
#      file and web-view profile; with /RemoveUserData those go too.
#
#   installer_test.sh INSTALLER PROGRAM PROGRAM_TEST PRODUCT VERSION PUBLISHER IDENTIFIER
#
# PROGRAM is the built program the installer ships; PROGRAM_TEST the built
# win32_program_test. The test runs in a Wine session of its own (the
# installed program's single-instance lock and the user folders it checks
# are per session, and other tests use them), made and ended here by
# wine_session.sh beside MARLO_WINE_RUN.
set -uo pipefail

[ $# -eq 7 ] || { echo "usage: installer_test.sh INSTALLER PROGRAM PROGRAM_TEST PRODUCT VERSION PUBLISHER IDENTIFIER" >&2; exit 2; }
installer="$1" program="$2" program_test="$3" product="$4" version="$5" publisher="$6" identifier="$7"
run="${MARLO_WINE_RUN:?run this test through ctest}"
session="${MARLO_WINE_SESSION:?run this test through ctest}-installer"
session_script="$(dirname "$run")/wine_session.sh"

passed=0 failed=0
check() { # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n' "$what"
  fi
}
finish() {
  printf '%d passed, %d failed\n' "$passed" "$failed"
  exit $((failed > 0))
}

"$session_script" start "$session" >/dev/null || exit 1
trap '"$session_script" stop "$session"' EXIT
# shellcheck source=/dev/null
. "$session/env"
export WINEPREFIX DISPLAY WINEDEBUG=-all
# No Wine menu entries on this side for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# A folder as Windows names it, and the same folder on this side.
windows_folder() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
host_path() { winepath -u "$1" </dev/null 2>/dev/null; }

local_data="$(windows_folder LOCALAPPDATA)"
roaming_data="$(windows_folder APPDATA)"
[ -n "$local_data" ] && [ -n "$roaming_data" ] || { echo "no user folders in the Wine prefix" >&2; exit 1; }
install_dir="$local_data\\Programs\\$product"
host_install_dir="$(host_path "$install_dir")"
host_shortcut="$(host_path "$roaming_data\\Microsoft\\Windows\\Start Menu\\Programs\\$product.lnk")"
host_profile="$(host_path "$local_data\\$identifier")"
host_state="$(host_path "$roaming_data\\$identifier")"
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
exe="$(basename "$program")"

# The value NAME of the Uninstall key as "TYPE VALUE"; nothing when absent.
key_value() {
  wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '{ sub(/^ +/, "") } index($0, name "    ") == 1 { sub(/^[^ ]+ +/, ""); sub(/    /, " "); print }'
}
key_present() { wine reg query "$key" </dev/null >/dev/null 2>&1; }
# The shortcut names the installed program (Wine writes its target as ANSI and
# UTF-16 text).
shortcut_targets_program() {
  python3 - "$host_shortcut" "$install_dir\\$exe" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
target = sys.argv[2]
sys.exit(0 if data.startswith(b"L\0\0\0") and any(target.encode(e) in data for e in ("utf-16-le", "cp1252")) else 1)
PY
}
program_left() { [ -e "$host_install_dir" ] || [ -e "$host_shortcut" ] || key_present; }
# The uninstaller copies itself to the temporary folder and returns at once;
# the copy is done when the folder and the key are gone.
wait_until_removed() {
  for _ in $(seq 120); do
    program_left || return 0
    sleep 0.5
  done
  return 1
}
install() { wine "$installer" /S </dev/null >/dev/null 2>&1; }
# Runs the uninstaller as the Uninstall key names it, with extra arguments.
uninstall() {
  local command
  command="$(key_value UninstallString)"
  command="${command#REG_SZ \"}"
  command="${command%\"}"
  wine "$command" "$@" </dev/null >/dev/null 2>&1
}
plant_user_data() {
  mkdir -p "$host_profile/EBWebView" "$host_state"
  printf '{}' >"$host_state/.window-state.json"
  printf 'profile' >"$host_profile/EBWebView/Local State"
}
user_data_kept() { [ -f "$host_state/.window-state.json" ] && [ -f "$host_profile/EBWebView/Local State" ]; }
user_data_gone() { [ ! -e "$host_state" ] && [ ! -e "$host_profile" ]; }

# ---- 1. install ---------------------------------------------------------------
check "the silent install succeeds" install
check "the installed program is the built one" cmp -s "$program" "$host_install_dir/$exe"
check "the WebView2 loader is beside the program" test -f "$host_install_dir/WebView2Loader.dll"
check "the uninstaller is beside the program" test -f "$host_install_dir/Uninstall.exe"
check "the Start-menu shortcut exists" test -f "$host_shortcut"
check "the Start-menu shortcut targets the installed program" shortcut_targets_program
while IFS='|' read -r name expected; do
  check "Uninstall key: $name is '$expected'" test "$(key_value "$name")" = "$expected"
done <<EOF_VALUES
DisplayName|REG_SZ $product
DisplayVersion|REG_SZ $version
Publisher|REG_SZ $publisher
DisplayIcon|REG_SZ $install_dir\\$exe
InstallLocation|REG_SZ $install_dir
UninstallString|REG_SZ "$install_dir\\Uninstall.exe"
QuietUninstallString|REG_SZ "$install_dir\\Uninstall.exe" /S
NoModify|REG_DWORD 0x1
NoRepair|REG_DWORD 0x1
EOF_VALUES

# ---- 2. the installed program starts ----------------------------------------
check "the installed program shows the runtime-missing dialog and exits with 101" \
  env MARLO_WINE_SESSION="$session" MARLO_PROGRAM="$host_install_dir/$exe" "$run" "$program_test"

# ---- 3. neither uninstall nor install under the running program -----------------
# The program is running once its runtime-missing dialog ("Error") is on the
# screen. The uninstaller runs in place (_?=), so that its exit status is the
# uninstall's own rather than that of the copy it would start.
wine "$install_dir\\$exe" </dev/null >/dev/null 2>&1 &
running=$!
dialog_shown() { timeout 30 xdotool search --sync --onlyvisible --name '^Error$' >/dev/null; }
check "the installed program is running" dialog_shown
wine "$install_dir\\Uninstall.exe" /S "_?=$install_dir" </dev/null >/dev/null 2>&1
refused=$?
check "an uninstall while the program runs fails" test "$refused" -ne 0
check "... and leaves the program and the shortcut" \
  bash -c '[ -f "$1" ] && [ -f "$2" ]' _ "$host_install_dir/$exe" "$host_shortcut"
check "... and leaves the Uninstall key" key_present
install_refused() { ! install; }
check "an install over the running program fails" install_refused
# The session is this test's own: the program is the only one of that name.
wine taskkill /f /im "$exe" </dev/null >/dev/null 2>&1
wait "$running" 2>/dev/null

# ---- 4. uninstall --------------------------------------------------------------
plant_user_data
check "the silent uninstall succeeds" uninstall /S
check "nothing of the program is left (files, folder, shortcut, key)" wait_until_removed
check "the user's window-state file and web-view profile stay" user_data_kept

check "a second silent install succeeds" install
check "a silent uninstall with /RemoveUserData succeeds" uninstall /S /RemoveUserData
check "nothing of the program is left after it" wait_until_removed
check "the user's data are gone with /RemoveUserData" user_data_gone

finish
