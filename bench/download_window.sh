#!/usr/bin/env bash
# download-window: what the open window costs while the client downloads. The launcher (the test
# build, pointed at the local release server, with a Java 11 stand-in in JAVA_HOME and a fresh
# home) runs under Xvfb while the server sends client.jar at a fixed rate; the release names no
# cache, so the client is the only download. Two runs:
#   1 MB/s   an 8 MB client (the demo's size) at 1,000,000 bytes a second, measured from
#            "Downloading new client..." to "Saving version info...", the whole download: about
#            5 changes a second, the percent's and the megabytes';
#   15 KB/s  the same client at 15,000 bytes a second, measured over 10 s once the download has
#            run for 2 s: the percent then moves once in about 18 s, the megabytes once in 70 s.
# For each it counts the frames drawn (QUILLMAR_FRAME_LOG), the changes of the reported
# (text, percent) pair (QUILLMAR_STATUS_LOG prints each change once, with the number of reports
# so far) and the launcher's CPU time as a share of one core, with the part of it spent drawing
# (the frame loop's thread and the GL driver's threads); Xvfb's share is shown beside it.
# A frame is only worth drawing for a change the player can see, so the frames should stay within
# the changes plus the few a start draws anyway.
# No peer: the last line gives the figures,
#   download-window: 1 MB/s frames F pairs P cpu C%; 15 KB/s frames F pairs P cpu C%
# Usage: bash bench/download_window.sh BUILD_DIR
# Targets: bench_launcher release-server
set -euo pipefail
build=${1:?usage: bench/download_window.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_launcher")
server_bin=$(realpath "$build/tools/release-server/release-server")
client_mb=8
fast_rate=1000000
slow_rate=15000
slow_seconds=10
# shellcheck source=lib/fixtures.sh
source "$(dirname "$0")/lib/fixtures.sh"
# shellcheck source=lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-download-window.XXXXXX")
xvfb_pid='' server_pid='' server_port='' server_ca='' launcher_pid=''
cleanup() {
  stop_process "$launcher_pid"
  stop_process "$server_pid"
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
make_fake_java11 "$work/jdk"
mkdir -p "$work/release"
head -c $((client_mb * 1000000)) /dev/urandom > "$work/release/client.jar"
client_hash=$(sha256_of "$work/release/client.jar")
# The server takes the release's file names at start and reads the files on every request: the
# manifest is written again once the port is known.
echo '{}' > "$work/release/version.json"

# Starts the release server with client.jar at RATE bytes a second; sets server_pid, server_port
# and server_ca, and points the manifest at the server's port.
start_server() {
  local rate=$1
  "$server_bin" --release "$work/release" --rate /downloads/client.jar="$rate" > "$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening ' "$work/server.out" && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; exit 1; }
    sleep 0.1
  done
  local listening
  listening=$(grep -m1 '^listening ' "$work/server.out") || { echo "download-window: no release server" >&2; exit 1; }
  read -r _ server_port _ server_ca <<< "$listening"
  write_manifest "$work/release/version.json" "$server_port" "$client_hash" ""
}

# Starts the launcher in a fresh home RUN; its logs go to RUN.log.
start_launcher() {
  local home=$work/$1
  mkdir -p "$home"
  (cd "$home" && exec "${on_display[@]}" HOME="$home" JAVA_HOME="$work/jdk" SSL_CERT_FILE="$server_ca" \
    QUILLMAR_TEST_HOST="127.0.0.1:$server_port" \
    QUILLMAR_FRAME_LOG=1 QUILLMAR_STATUS_LOG=1 "$ours_bin") > "$home.log" 2>&1 &
  launcher_pid=$!
}

# utime + stime of a process, in clock ticks (fields 14 and 15 of /proc/PID/stat).
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# The same for the threads that draw: the main thread (the frame loop) and the GL driver's own
# threads (llvmpipe's rasterisers under Xvfb). The rest of the launcher's time is the download's.
drawing_ticks() {
  local pid=$1 total=0 task ticks
  for task in /proc/"$pid"/task/*; do
    if [ "${task##*/}" = "$pid" ] || [[ $(cat "$task/comm" 2>/dev/null) == llvmpipe* ]]; then
      ticks=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$task/stat" 2>/dev/null) || ticks=0
      total=$((total + ${ticks:-0}))
    fi
  done
  echo "$total"
}
ticks_per_s=$(getconf CLK_TCK)
# Waits (at most LIMIT s) until LOG has a line matching PATTERN, while the launcher runs.
wait_for_line() {
  local log=$1 pattern=$2 limit=$3 start
  start=$(date +%s)
  until grep -q -- "$pattern" "$log"; do
    kill -0 "$launcher_pid" 2>/dev/null || { echo "download-window: the launcher ended early" >&2; cat "$log" >&2; exit 1; }
    [ $(($(date +%s) - start)) -lt "$limit" ] || { echo "download-window: no \"$pattern\" after $limit s" >&2; cat "$log" >&2; exit 1; }
    sleep 0.05
  done
}
# The share of one core, in percent, of TICKS over NS nanoseconds.
core_share() { awk -v t="$1" -v hz="$ticks_per_s" -v ns="$2" 'BEGIN { printf "%.1f", 100 * (t / hz) / (ns / 1e9) }'; }
# The number of the first line of LOG matching PATTERN.
line_of() { grep -n -m1 -- "$2" "$1" | cut -d: -f1; }
# The lines of LOG from FIRST to LAST that start with "quillmar: WHAT".
count_between() { sed -n "$2,$3p" "$1" | grep -c "^quillmar: $4" || true; }
# The running count of reports in the status line of LOG numbered N.
reports_at() { sed -n "$2p" "$1" | sed 's/.*(report \([0-9]*\))$/\1/'; }

# 1 MB/s: the whole client download.
start_server "$fast_rate"
start_launcher fast
log=$work/fast.log
wait_for_line "$log" '^quillmar: status .* Downloading new client\.\.\.' 120
ticks_before=$(cpu_ticks "$launcher_pid")
drawing_before=$(drawing_ticks "$launcher_pid")
xvfb_before=$(cpu_ticks "$xvfb_pid")
start_ns=$(date +%s%N)
wait_for_line "$log" '^quillmar: status .* Saving version info\.\.\.' $((client_mb * 10))
ticks_after=$(cpu_ticks "$launcher_pid")
drawing_after=$(drawing_ticks "$launcher_pid")
xvfb_after=$(cpu_ticks "$xvfb_pid")
end_ns=$(date +%s%N)
first=$(line_of "$log" '^quillmar: status .* Downloading new client\.\.\.')
last=$(line_of "$log" '^quillmar: status .* Saving version info\.\.\.')
# The frames that followed the download's changes, and those changes: the first one up to the
# one before "Saving version info...".
fast_frames=$(count_between "$log" "$first" "$last" 'frame ')
fast_pairs=$(count_between "$log" "$first" $((last - 1)) 'status ')
fast_reports=$(($(reports_at "$log" "$last") - $(reports_at "$log" "$first")))
fast_cpu=$(core_share $((ticks_after - ticks_before)) $((end_ns - start_ns)))
fast_xvfb=$(core_share $((xvfb_after - xvfb_before)) $((end_ns - start_ns)))
fast_drawing=$(core_share $((drawing_after - drawing_before)) $((end_ns - start_ns)))
echo "1 MB/s: ${client_mb} MB in $(awk -v ns=$((end_ns - start_ns)) 'BEGIN { printf "%.1f", ns / 1e9 }') s," \
  "$fast_reports reports, $fast_pairs pairs, $fast_frames frames; launcher $fast_cpu % of a core ($fast_drawing % drawing), Xvfb $fast_xvfb %"
stop_process "$launcher_pid"
launcher_pid=
stop_process "$server_pid"
server_pid=

# 15 KB/s: 10 s in the middle of a download that would take far longer.
start_server "$slow_rate"
start_launcher slow
wait_for_line "$work/slow.log" '^quillmar: status .* Downloading client (' 120
sleep 2
ticks_before=$(cpu_ticks "$launcher_pid")
drawing_before=$(drawing_ticks "$launcher_pid")
xvfb_before=$(cpu_ticks "$xvfb_pid")
start_ns=$(date +%s%N)
first=$(($(wc -l < "$work/slow.log") + 1))
sleep "$slow_seconds"
ticks_after=$(cpu_ticks "$launcher_pid")
drawing_after=$(drawing_ticks "$launcher_pid")
xvfb_after=$(cpu_ticks "$xvfb_pid")
end_ns=$(date +%s%N)
last=$(wc -l < "$work/slow.log")
kill -0 "$launcher_pid" 2>/dev/null || { echo "download-window: the launcher ended early" >&2; cat "$work/slow.log" >&2; exit 1; }
slow_frames=$(count_between "$work/slow.log" "$first" "$last" 'frame ')
slow_pairs=$(count_between "$work/slow.log" "$first" "$last" 'status ')
slow_cpu=$(core_share $((ticks_after - ticks_before)) $((end_ns - start_ns)))
slow_xvfb=$(core_share $((xvfb_after - xvfb_before)) $((end_ns - start_ns)))
slow_drawing=$(core_share $((drawing_after - drawing_before)) $((end_ns - start_ns)))
echo "15 KB/s: $slow_seconds s at $(grep '^quillmar: status ' "$work/slow.log" | tail -n 1 | sed 's/^quillmar: status //')," \
  "$slow_pairs pairs, $slow_frames frames; launcher $slow_cpu % of a core ($slow_drawing % drawing), Xvfb $slow_xvfb %"

echo "download-window: 1 MB/s frames $fast_frames pairs $fast_pairs cpu $fast_cpu%; 15 KB/s frames $slow_frames pairs $slow_pairs cpu $slow_cpu%"
