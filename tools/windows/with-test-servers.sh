#!/usr/bin/env bash
# Runs a command while the test server host (tests/servers/remote_host.cpp) runs on this machine: the host
# listens on a free loopback port, ZVX_TEST_SERVERS hands the port to the command (a Windows test program
# under wine reaches it on 127.0.0.1), and the host ends with the command. Exits with the command's code.
#   tools/windows/with-test-servers.sh HOST_PROGRAM COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 HOST_PROGRAM COMMAND [ARGS...]" >&2; exit 2; }
host=$1
shift
dir=$(mktemp -d)
"$host" "$dir/port" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 100); do
  [ -s "$dir/port" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "$0: the test server host did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/port" ] || { echo "$0: the test server host gave no port" >&2; exit 1; }
export ZVX_TEST_SERVERS
ZVX_TEST_SERVERS=$(cat "$dir/port")
rc=0
"$@" || rc=$?
exit "$rc"
