#!/usr/bin/env bash
# download: downloadFile of a 1 GiB file over loopback HTTPS against `curl -s -o` of the same URL
# from the same local server, in the same run. Three runs each, alternating; the figures are the medians.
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
ours_times=()
curl_times=()
for round in 1 2 3; do
  rm -f "$work/ours.bin" "$work/curl.bin"
  ours_times+=("$(SSL_CERT_FILE="$cafile" "$driver" "$url" "$work/ours.bin" 2>/dev/null)")
  start=$(date +%s.%N)
  curl -s --cacert "$cafile" -o "$work/curl.bin" "$url"
  end=$(date +%s.%N)
  curl_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  cmp -s "$work/big.bin" "$work/ours.bin" || { echo "download: our copy differs from the served file" >&2; exit 1; }
  cmp -s "$work/big.bin" "$work/curl.bin" || { echo "download: curl's copy differs from the served file" >&2; exit 1; }
  echo "round $round: ours ${ours_times[-1]} s, curl ${curl_times[-1]} s"
done
ours=$(printf '%s\n' "${ours_times[@]}" | median)
peer=$(printf '%s\n' "${curl_times[@]}" | median)
ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')
printf 'download: ratio %.3f (ours %.3f s, curl %.3f s)\n' "$ratio" "$ours" "$peer"
