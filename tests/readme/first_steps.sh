#!/bin/bash
# Runs the commands of the README's "First steps" from a folder that stands for the source tree's top
# (build/bin links to BIN_DIR) and checks what they print and write. Usage: first_steps.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
top=$(mktemp -d)
host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  rm -rf "$top"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$top/build" && ln -s "$bin" "$top/build/bin" && cd "$top"
unset DISPLAY

# The main job, on a fresh platform root.
export ZVX_PLATFORM_ROOT=$top/zvx-root
out=$(build/bin/zvx-host run init chan 1.0 7 Title 2 gid 1001 sub prod 123)
grep -qx 'NsInit: 0' <<<"$out" || fail "init: $out"
grep -q '^NsGetText(LAUNCHER_APP_NAME): .' <<<"$out" || fail "init: $out"

# Its log.
log=$(cat "$ZVX_PLATFORM_ROOT"/drive_c/Users/$(id -un)/ZVX/chan/log/nsis_log-*.txt)
grep -q 'channelName\[chan\], version\[1.0\], type\[2\], gid\[gid\], hwnd\[123\]' <<<"$log" || fail "log: $log"

# Resetting the root: the next run starts from a new machine.
rm -rf "$ZVX_PLATFORM_ROOT"
build/bin/zvx-host run init chan 1.0 7 Title 2 gid 1001 sub prod 123 >/dev/null
[ -f "$ZVX_PLATFORM_ROOT/registry.db" ] || fail "no new root"

# The windows' pages without a display.
ZVX_SNAPSHOT_DIR=$top/shots build/bin/zvx-host run show en | grep -q 'snapshots of the windows' || fail "show"
ls "$top"/shots/*-QXJLauncherInstaller-wizardTab0.png >/dev/null || fail "no install page snapshot"

# Driving the install window through the test channel (a folder of this run's own: runs side by side).
ask() {
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode()+b"\n"); print(s.makefile().readline(), end="")' \
    $top/channel/duilib-$host_pid.sock "$1"
}
mkdir "$top/channel"
ZVX_TEST_CHANNEL=$top/channel build/bin/zvx-host --plugin build/bin/libzvxsetup_loopback.so \
  run install 30,60,end=1 chan 1.0 7 Title 0 gid 1001 sub prod "" >"$top/install.out" 2>&1 &
host_pid=$!
for _ in $(seq 100); do [ -S $top/channel/duilib-$host_pid.sock ] && break; sleep 0.1; done
ask '{"op":"windows"}' | grep -q '"class":"QXJLauncherInstaller"' || fail "windows"
ask '{"op":"click","window":"QXJLauncherInstaller","name":"boxAgreement"}' | grep -q '"ok":true' || fail "agreement"
ask '{"op":"click","window":"QXJLauncherInstaller","name":"btnInstall"}' | grep -q '"ok":true' || fail "install"
finished=
for _ in $(seq 300); do
  ask '{"op":"control","window":"QXJLauncherInstaller","name":"wizardTab"}' | grep -q '"cursel":3' && finished=1 && break
  sleep 0.1
done
[ -n "$finished" ] || fail "no finish page"
# The close ends the process, which may go before it answers.
ask '{"op":"click","window":"QXJLauncherInstaller","name":"btnClose"}' >/dev/null 2>&1 || true
wait "$host_pid" || fail "install ended with $?"
host_pid=
grep -qx 'btnInstall: C:\\Program Files\\Title' "$top/install.out" || fail "install: $(cat "$top/install.out")"
grep -qx 'selfDelete' "$top/install.out" || fail "install: $(cat "$top/install.out")"
echo "first steps: all commands ran"
