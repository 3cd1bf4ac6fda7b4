#!/usr/bin/env bash
# download: downloadFile of a 1 GiB file over loopback HTTPS against `curl -s -o` of the same URL
# from the same local server, in the same run. Three runs each, alternating; the figures are the medians
# of the wall time and of the CPU time (user + sys, from GNU time) of each client.
# Usage: bash bench/download.sh BUILD_DIR
# Targets: bench_download bench_https_server
set -euo pipefail
build=${1:?usage: bench/download.sh BUILD_DIR}
server_bin=$build/bench/bench_https_server
driver=$build/bench/bench_download
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-download.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
"$server_bin" /big.bin="$work/big.bin" > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
read -r port cafile < "$work/server.out"
url="https://127.0.0.1:$port/big.bin"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Runs a command under GNU time; prints "WALL USER SYS" in seconds.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.out" "$@" >/dev/null 2>&1
  cat "$work/time.out"
}
ours_wall=() ours_user=() ours_sys=()
curl_wall=() curl_user=() curl_sys=()
for round in 1 2 3; do
  rm -f "$work/ours.bin" "$work/curl.bin"
  read -r w u s < <(SSL_CERT_FILE="$cafile" timed "$driver" "$url" "$work/ours.bin")
  ours_wall+=("$w") ours_user+=("$u") ours_sys+=("$s")
  read -r w u s < <(timed curl -s --cacert "$cafile" -o "$work/curl.bin" "$url")
  curl_wall+=("$w") curl_user+=("$u") curl_sys+=("$s")
  cmp -s "$work/big.bin" "$work/ours.bin" || { echo "download: our copy differs from the served file" >&2; exit 1; }
  cmp -s "$work/big.bin" "$work/curl.bin" || { echo "download: curl's copy differs from the served file" >&2; exit 1; }
  echo "round $round: ours ${ours_wall[-1]} s (user ${ours_user[-1]} s, sys ${ours_sys[-1]} s)," \
    "curl ${curl_wall[-1]} s (user ${curl_user[-1]} s, sys ${curl_sys[-1]} s)"
done
med() { printf '%s\n' "$@" | median; }
ours=$(med "${ours_wall[@]}") peer=$(med "${curl_wall[@]}")
ou=$(med "${ours_user[@]}") os=$(med "${ours_sys[@]}")
cu=$(med "${curl_user[@]}") cs=$(med "${curl_sys[@]}")
cpu_ratio=$(awk -v a="$ou" -v b="$os" -v c="$cu" -v d="$cs" 'BEGIN { printf "%.3f", (a + b) / (c + d) }')
echo "cpu: ours user $ou s + sys $os s, curl user $cu s + sys $cs s, ratio $cpu_ratio"
ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')
printf 'download: ratio %.3f (ours %.3f s, curl %.3f s; cpu ratio %s)\n' "$ratio" "$ours" "$peer" "$cpu_ratio"
