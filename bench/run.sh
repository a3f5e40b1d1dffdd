#!/usr/bin/env bash
# Benchmark of zvx-download against aria2c (same number of connections) and curl (one connection):
# nginx on 127.0.0.1 serves a 1 GiB file; N = 1, 4, 8; outputs to /dev/shm and to the work disk; each
# output's sha256 is checked; medians of several runs; then a run under nginx's per-connection limit_rate,
# where slicing must scale with N. Not part of CI.
#   bench/run.sh [RUNS]         (default 3 runs per case; BENCH_DIR sets the work-disk folder)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
SIZE_MIB="${BENCH_SIZE_MIB:-1024}"
LIMIT_RATE="${BENCH_LIMIT_RATE:-40m}"
WORK="${BENCH_DIR:-$PWD/build/bench}"
SHM=/dev/shm/zvx-bench
TOOL="$PWD/build/bin/zvx-download"

need=()
command -v nginx >/dev/null || need+=(nginx)
command -v aria2c >/dev/null || need+=(aria2)
command -v curl >/dev/null || need+=(curl)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$TOOL" ] || { cmake --preset default >/dev/null && cmake --build --preset default; }

mkdir -p "$WORK/www/limited" "$WORK/out" "$SHM" "$WORK/root"
export ZVX_PLATFORM_ROOT="$WORK/root"
DATA="$WORK/www/big.bin"
if [ ! -f "$DATA" ] || [ "$(stat -c %s "$DATA")" -ne $((SIZE_MIB << 20)) ]; then
  echo "making a ${SIZE_MIB} MiB file..."
  head -c $((SIZE_MIB << 20)) /dev/urandom >"$DATA"
fi
ln -f "$DATA" "$WORK/www/limited/big.bin"
SUM=$(sha256sum "$DATA" | cut -d' ' -f1)

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$WORK/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/tmp;
  proxy_temp_path $WORK/tmp;
  fastcgi_temp_path $WORK/tmp;
  uwsgi_temp_path $WORK/tmp;
  scgi_temp_path $WORK/tmp;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    location /limited/ { limit_rate $LIMIT_RATE; }
  }
}
CONF
mkdir -p "$WORK/tmp"
nginx -c "$WORK/nginx.conf" -p "$WORK"
trap 'kill "$(cat "$WORK/nginx.pid")" 2>/dev/null || true; rm -rf "$SHM"' EXIT
sleep 0.5
URL="http://127.0.0.1:$PORT/big.bin"
LIMITED="http://127.0.0.1:$PORT/limited/big.bin"

# run NAME DEST_FILE COMMAND...: prints seconds and peak RSS (KiB); checks the output's sha256.
run() {
  local dest="$1"; shift
  rm -f "$dest" "$dest.tmp" "$dest.efdindex" "$dest.aria2"
  sync
  local start end rss
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" "$@" >/dev/null 2>"$WORK/stderr" || { cat "$WORK/stderr" >&2; return 1; }
  end=$(date +%s.%N)
  rss=$(tail -1 "$WORK/rss")
  local got
  got=$(sha256sum "$dest" | cut -d' ' -f1)
  [ "$got" = "$SUM" ] || { echo "sha256 mismatch for $*" >&2; return 1; }
  rm -f "$dest"
  echo "$(echo "$end - $start" | bc -l) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# case LABEL DEST URL N TOOLS...: medians of RUNS runs for each tool.
bench_case() {
  local dest_dir="$1" url="$2" n="$3"; shift 3
  local line="" ours=""
  for tool in "$@"; do
    local times=() rsses=()
    for _ in $(seq "$RUNS"); do
      local out
      case $tool in
        zvx) out=$(run "$dest_dir/zvx.bin" "$TOOL" "$url" "$dest_dir/zvx.bin" --slices "$n" --quiet) ;;
        aria2c) out=$(run "$dest_dir/aria.bin" aria2c -q -x "$n" -s "$n" --allow-overwrite=true \
                       --auto-file-renaming=false -d "$dest_dir" -o aria.bin "$url") ;;
        curl) out=$(run "$dest_dir/curl.bin" curl -s -o "$dest_dir/curl.bin" "$url") ;;
      esac
      times+=("${out% *}")
      rsses+=("${out#* }")
    done
    local t m r
    t=$(printf '%s\n' "${times[@]}" | median)
    r=$(printf '%s\n' "${rsses[@]}" | sort -n | tail -1)
    m=$(echo "$SIZE_MIB / $t" | bc -l)
    line+=$(printf "  %-6s %7.2f s %8.1f MiB/s %7.1f MiB peak" "$tool" "$t" "$m" "$(echo "$r / 1024" | bc -l)")
    [ "$tool" = zvx ] && ours=$t
    [ "$tool" != zvx ] && line+=$(printf "  (zvx/%s speed ratio %.2f)" "$tool" "$(echo "$t / $ours" | bc -l)")
  done
  echo "$line"
}

for dest in "$SHM" "$WORK/out"; do
  echo "== target: $dest, write rate of dd: $(dd if=/dev/zero of="$dest/dd.bin" bs=16M count=$((SIZE_MIB / 16)) 2>&1 | tail -1 | awk -F, '{print $NF}')"
  rm -f "$dest/dd.bin"
  for n in 1 4 8; do
    echo "N=$n"
    if [ "$n" = 1 ]; then bench_case "$dest" "$URL" "$n" zvx aria2c curl; else bench_case "$dest" "$URL" "$n" zvx aria2c; fi
  done
done

echo "== nginx limit_rate $LIMIT_RATE per connection, target $SHM (1 run each)"
RUNS=1
for n in 1 4 8; do
  echo "N=$n"
  bench_case "$SHM" "$LIMITED" "$n" zvx aria2c
done
