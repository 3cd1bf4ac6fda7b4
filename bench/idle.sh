#!/usr/bin/env bash
# idle: what the launcher costs while its window is open and nothing changes. The launcher (the
# test build pointed at a loopback port that refuses connections, so its update fails at once and
# the window then shows the error panel and stays as it is) runs under Xvfb; once its frames have
# stopped, the CPU time it uses over 10 s and the frames it draws in that time are measured.
# No peer: the last line gives the figures, `idle: cpu P% frames N` (P in percent of one core).
# Usage: bash bench/idle.sh BUILD_DIR
# Targets: bench_launcher
set -euo pipefail
build=${1:?usage: bench/idle.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_launcher")
# shellcheck source=lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-idle.XXXXXX")
xvfb_pid= launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
refused_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

mkdir -p "$work/home"
cd "$work/home"
"${on_display[@]}" HOME="$work/home" QUILLMAR_TEST_HOST="127.0.0.1:$refused_port" QUILLMAR_FRAME_LOG=1 "$ours_bin" \
  > "$work/frames.log" 2>&1 &
launcher_pid=$!
frames() { grep -c '^quillmar: frame ' "$work/frames.log" || true; }

# Settled: no new frame for 2 s (the update's reports and its failure draw a few), at most 60 s.
last=-1
for _ in $(seq 30); do
  now=$(frames)
  [ "$now" -gt 0 ] && [ "$now" = "$last" ] && break
  last=$now
  sleep 2
done
kill -0 "$launcher_pid" 2>/dev/null || { echo "idle: the launcher ended early" >&2; cat "$work/frames.log" >&2; exit 1; }

# utime + stime of the launcher, in clock ticks (fields 14 and 15 of /proc/PID/stat).
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$launcher_pid/stat"; }
ticks_per_s=$(getconf CLK_TCK)
frames_before=$(frames)
ticks_before=$(cpu_ticks)
start=$(date +%s%N)
sleep 10
ticks_after=$(cpu_ticks)
end=$(date +%s%N)
frames_after=$(frames)
echo "settled after $frames_before frames; measured $(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s"
awk -v t=$((ticks_after - ticks_before)) -v hz="$ticks_per_s" -v ns=$((end - start)) -v f=$((frames_after - frames_before)) \
  'BEGIN { printf "idle: cpu %.2f%% frames %d\n", 100 * (t / hz) / (ns / 1e9), f }'
