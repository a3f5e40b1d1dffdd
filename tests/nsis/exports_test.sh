#!/usr/bin/env bash
# exports.nsi compiled by makensis with the plug-in and run silently under wine in a fresh prefix; checks
# what it popped, its exit code, the log, the data files and the registry values the calls left.
#   exports_test.sh PLUGIN.dll SLEEPER.exe WORK-FOLDER
# ZVX_MAKENSIS: makensis to use. The wine prefix is WORK-FOLDER/wine (see tools/windows/wine-run.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: $0 PLUGIN.dll SLEEPER.exe WORK-FOLDER" >&2; exit 2; }
dll=$1 sleeper=$2 work=$3
run=$root/tools/windows/wine-run.sh
export ZVX_WINEPREFIX=$work/wine
drive=$ZVX_WINEPREFIX/drive_c

failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# A Windows path for a file of this machine (drive Z: is /).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# What the calls leave behind, as expected.
channel=chan
legacy_guid='{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'
language=ja
conf_json='{"channel_name":"chan","env_id":"prod","game_id":1001}'
init_line='\[I\] \[timber\] \[LauncherApp\.cpp:[0-9]+\] \[CLauncherApp::Init\] channelName\[chan\], version\[1\.2\.3\], type\[0\], gid\[gid-9\], hwnd\[\]'
skin_text() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$root/skin/lang/$language.js" "$1"; }

# --- build the installer ---
rm -rf "$work"
mkdir -p "$work/plugins"
cp "$dll" "$work/plugins/zvxsetup.dll"
"${ZVX_MAKENSIS:-makensis}" -V2 -INPUTCHARSET UTF8 -DPLUGINS="$work/plugins" -DSLEEPER="$sleeper" \
  -DOUT="$work/exports.exe" "$here/exports.nsi"

# --- a fresh prefix holding a legacy install id and the channel's stored language ---
cat >"$work/seed.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Microsoft\\corvane]
"InstallGuid"="$legacy_guid"

[HKEY_CURRENT_USER\\Software\\Microsoft\\corvane\\$channel]
"lang"="$language"
REG
"$run" --fresh reg import "$(windows_path "$work/seed.reg")" >/dev/null

# --- run it; the sleeper it starts must be gone too, or the run does not end ---
before=$(date +%s)
rc=0
timeout 120 "$run" "$work/exports.exe" /S || rc=$?
after=$(date +%s)
if [ "$rc" = 124 ]; then
  WINEPREFIX=$ZVX_WINEPREFIX wineserver -k || true
  fail "the installer, or the process NsKillProcess should have ended, still ran after 120 s"
elif [ "$rc" != 0 ]; then
  fail "exit code $rc, expected 0 from NsExitProcess (the script's own would be 3)"
fi

# --- what it popped ---
popped=$(iconv -f UTF-16LE -t UTF-8 "$drive/zvx-popped.txt" | tr -d '\r') || popped=""
stamp=$(sed -n 's/^NsGetTimestamp=//p' <<<"$popped")
if ! [[ "$stamp" =~ ^[0-9]{10}$ ]] || [ "$stamp" -lt "$before" ] || [ "$stamp" -gt "$after" ]; then
  fail "NsGetTimestamp=$stamp is not the seconds since 1970 of the run ($before..$after)"
fi
expected=$(cat <<TXT
NsInit=0
NsIsUpdateLauncher=0
NsGetInstallPath=
NsGetText=$(skin_text LAUNCHER_APP_NAME)
NsGetText=$(skin_text INSTALL_MSGBOX_CANCEL)
NsGetText=NO SUCH KEY 100% %s
NsGetTimestamp=$stamp
NsConfirmLinkName=Game (4)
NsConfirmLinkName=Spiel 𝄞 (2)
NsConfirmLinkName=Solo
NsRegisterEvent=0
NsSetProgressValue=0
NsSetProgressValue=0
NsNotifyInstallEnd=0
NsCreateGameConfFile=0
NsDeleteUserData=-1
NsKillProcess=0
NsStopLauncher=0
stack=(empty)
TXT
)
if [ "$popped" != "$expected" ]; then
  fail "popped results differ (expected, then got):"
  diff <(echo "$expected") <(echo "$popped") || true
fi
[ ! -e "$drive/zvx-after-exit.txt" ] || fail "the script went on after NsExitProcess"

# --- the log ---
logs=("$drive"/users/*/ZVX/$channel/log/nsis_log-*.txt)
if [ ! -f "${logs[0]}" ]; then
  fail "no log file under users\\*\\ZVX\\$channel\\log"
else
  log=${logs[0]}
  grep -Eq "$init_line"$'\r$' "$log" || fail "the log has no start-up line: $init_line"
  [ "$(tail -n1 "$log")" = $'End of log.\r' ] || fail "the log does not end with \"End of log.\""
  ! grep -q 'notifyInstallProgress' "$log" || fail "progress was sent though no window was given"
fi

# --- data files ---
conf=$drive/zvxconf/games/1001_conf.dat
if [ ! -f "$conf" ]; then
  fail "NsCreateGameConfFile wrote no C:\\zvxconf\\games\\1001_conf.dat"
else
  [ "$(head -c4 "$conf")" = KVKV ] || fail "1001_conf.dat is not a data container"
  [ "$(stat -c %s "$conf")" = $((${#conf_json} + 268)) ] || fail "1001_conf.dat does not hold $conf_json"
fi
ls -d "$drive"/users/*/ZVX/$channel >/dev/null 2>&1 || fail "the user data folder is gone, without an uninstall window"

# --- registry ---
guid=$("$run" reg query 'HKCU\Software\Microsoft\corvane\ZVX' /v InstallGuid | tr -d '\r' |
  awk '$1 == "InstallGuid" { print $3 }') || guid=""
[ "$guid" = "$legacy_guid" ] || fail "HKCU\\Software\\Microsoft\\corvane\\ZVX InstallGuid is [$guid], expected the legacy [$legacy_guid]"

if [ "$failed" -gt 0 ]; then
  echo "nsis exports: $failed check(s) failed; installer, prefix and log under $work"
  exit 1
fi
echo "nsis exports: every check passed"
