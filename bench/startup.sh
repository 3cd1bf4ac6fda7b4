#!/usr/bin/env bash
# startup: from exec to the first frame on screen under Xvfb, the launcher against two floors, on
# the same display in the same run: a program that makes the same kind of window and GL ES 3
# context and presents one cleared frame, and the same program drawing one textured quad over the
# frame (so a shader compile and a texture upload are in it, as in any textured window on a
# software GL). Each starts 10 times, in turn; the figures are the medians. All print
# "quillmar: first frame" right after their first swap.
# The launcher is the test build pointed at a loopback port that refuses connections, with a
# fresh home each time, so its update fails at once without touching the network.
# Usage: bash bench/startup.sh BUILD_DIR
# Targets: bench_launcher bench_window_floor
set -euo pipefail
build=${1:?usage: bench/startup.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_launcher")
floor_bin=$(realpath "$build/bench/bench_window_floor")
# shellcheck source=lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-startup.XXXXXX")
xvfb_pid=
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
refused_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Nanoseconds from exec to the marker line; the program is ended after it.
first_frame_ns() {
  local start end line pid
  start=$(date +%s%N)
  coproc prog { exec "$@" 2>/dev/null; }
  pid=$prog_PID
  while IFS= read -r -t 60 line <&"${prog[0]}"; do
    [ "$line" = "quillmar: first frame" ] && break
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$line" = "quillmar: first frame" ] || { echo "startup: no first frame from $*" >&2; exit 1; }
  echo $((end - start))
}

run_ours() {
  local home=$work/home-$1
  mkdir -p "$home"
  cd "$home"
  first_frame_ns "${on_display[@]}" HOME="$home" QUILLMAR_TEST_HOST="127.0.0.1:$refused_port" \
    QUILLMAR_FIRST_FRAME_MARKER=1 "$ours_bin"
  cd - > /dev/null
}
run_floor() { first_frame_ns "${on_display[@]}" "$floor_bin" "$@"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

run_ours 0 > /dev/null   # warm the page cache for both programs and the libraries
run_floor > /dev/null
ours_times=() floor_times=() quad_times=()
for round in $(seq 10); do
  ours_times+=("$(run_ours "$round")")
  floor_times+=("$(run_floor)")
  quad_times+=("$(run_floor --textured-quad)")
  echo "round $round: ours $(seconds "${ours_times[-1]}") s, floor $(seconds "${floor_times[-1]}") s," \
    "textured-quad floor $(seconds "${quad_times[-1]}") s"
done
ours=$(printf '%s\n' "${ours_times[@]}" | median)
floor=$(printf '%s\n' "${floor_times[@]}" | median)
quad=$(printf '%s\n' "${quad_times[@]}" | median)
printf 'startup: ratio %.3f (ours %s s, floor %s s; textured-quad floor %s s, ratio %.3f)\n' \
  "$(awk -v a="$ours" -v b="$floor" 'BEGIN { print a / b }')" "$(seconds "$ours")" "$(seconds "$floor")" \
  "$(seconds "$quad")" "$(awk -v a="$ours" -v b="$quad" 'BEGIN { print a / b }')"
