#!/usr/bin/env bash
# Download throughput on loopback: nginx on 127.0.0.1 serves a 4 GiB file, fetched in turn by
# our downloader, by `curl -o FILE`, by `curl -o FILE` followed by `sync -f FILE` (ours makes the
# package durable before it counts as done, so this is like against like) and by
# `curl -o /dev/null` (the loopback ceiling).
# Prints MB/s, CPU seconds (user+sys) and peak RSS for each, and the ratios. `dd_file` writes
# the same number of zero bytes to a new file with no network, from one thread: what this disk
# and page cache take from a writer that does nothing else; `dd_sync` the same with
# `conv=fdatasync`, the file on disk before dd ends: the ceiling of a durable download.
#
#     bench/download_bench.sh [ROUNDS] [SIZE_MIB]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
size_mib="${2:-4096}"
out="$here/bench/out"
build="$here/build-bench"
mkdir -p "$out/www" "$out/nginx"

command -v nginx >/dev/null || { echo "nginx missing: run scripts/setup.sh"; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTL_WITH_SHELL=OFF -DTL_WITH_FRONTEND=OFF >/dev/null
cmake --build "$build" --target download_bench -j3 >/dev/null

pkg="$out/www/pkg.bin"
if [ ! -f "$pkg" ] || [ "$(stat -c %s "$pkg")" -ne $((size_mib * 1024 * 1024)) ]; then
  echo "making a ${size_mib} MiB file"
  head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$pkg"
fi

port=18931
cat > "$out/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $out/nginx/nginx.pid;
error_log $out/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $out/nginx; proxy_temp_path $out/nginx; fastcgi_temp_path $out/nginx;
  uwsgi_temp_path $out/nginx; scgi_temp_path $out/nginx;
  server { listen 127.0.0.1:$port; root $out/www; }
}
CONF
nginx -c "$out/nginx/nginx.conf" -p "$out/nginx" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; rm -f "$out/dl.bin" "$out/curl.bin"' EXIT
url="http://127.0.0.1:$port/pkg.bin"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done
bytes=$((size_mib * 1024 * 1024))
# One run: prints "MBps cpu_seconds peak_rss_kib".
measure() {
  local log="$out/time.log"
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S %M" -o "$log" "$@" >/dev/null
  t1=$(date +%s.%N)
  read -r user sys rss < "$log"
  awk -v b="$bytes" -v t0="$t0" -v t1="$t1" -v u="$user" -v s="$sys" -v r="$rss" \
    'BEGIN { printf "%.0f %.2f %d\n", b / (t1 - t0) / 1e6, u + s, r }'
}

# Every timed run starts just after the previous run's file was deleted; a run of dd before the
# first round puts the first one in the same state. (On a virtual machine that hands freed memory
# back to its host, a run that finds no freshly freed pages is much slower, whoever it is.)
dd if=/dev/zero of="$out/curl.bin" bs=256K count=$((size_mib * 4)) status=none
declare -A sum_mbps sum_cpu max_rss
names="ours curl_file curl_sync curl_null dd_file dd_sync"
for name in $names; do sum_mbps[$name]=0; sum_cpu[$name]=0; max_rss[$name]=0; done
for round in $(seq "$rounds"); do
  for name in $names; do
    rm -f "$out/dl.bin" "$out/curl.bin"
    case $name in
      ours) res=$(measure "$build/bench/download_bench" "$url" "$out/dl.bin") ;;
      curl_file) res=$(measure curl -s -o "$out/curl.bin" "$url") ;;
      curl_sync) res=$(measure sh -c 'curl -s -o "$0" "$1" && sync -f "$0"' "$out/curl.bin" "$url") ;;
      curl_null) res=$(measure curl -s -o /dev/null "$url") ;;
      dd_file) res=$(measure dd if=/dev/zero of="$out/curl.bin" bs=256K count=$((size_mib * 4)) status=none) ;;
      dd_sync) res=$(measure dd if=/dev/zero of="$out/curl.bin" bs=256K count=$((size_mib * 4)) conv=fdatasync status=none) ;;
    esac
    read -r mbps cpu rss <<<"$res"
    printf "round %d %-10s %6d MB/s  cpu %6.2f s  peak RSS %6d KiB\n" "$round" "$name" "$mbps" "$cpu" "$rss"
    sum_mbps[$name]=$((sum_mbps[$name] + mbps))
    sum_cpu[$name]=$(awk -v a="${sum_cpu[$name]}" -v b="$cpu" 'BEGIN { print a + b }')
    [ "$rss" -gt "${max_rss[$name]}" ] && max_rss[$name]=$rss
  done
done

echo "--- mean over $rounds rounds"
for name in $names; do
  awk -v n="$name" -v m="${sum_mbps[$name]}" -v c="${sum_cpu[$name]}" -v r="${max_rss[$name]}" -v k="$rounds" \
    'BEGIN { printf "%-10s %6.0f MB/s  cpu %6.2f s  peak RSS %.1f MiB\n", n, m / k, c / k, r / 1024 }'
done
awk -v o="${sum_mbps[ours]}" -v f="${sum_mbps[curl_file]}" -v s="${sum_mbps[curl_sync]}" -v z="${sum_mbps[curl_null]}" \
  'BEGIN { printf "throughput ours / curl -o file: %.2f   ours / curl + sync -f: %.2f   ours / curl -o /dev/null: %.2f\n", o / f, o / s, o / z }'
awk -v o="${sum_mbps[ours]}" -v d="${sum_mbps[dd_sync]}" \
  'BEGIN { printf "throughput ours / dd conv=fdatasync (the ceiling of a durable download): %.2f\n", o / d }'
