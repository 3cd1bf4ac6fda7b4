#!/usr/bin/env bash
# memory: the launcher's peak resident set (VmHWM) under Xvfb, in three runs:
#   idle    from exec to the first frame, until the frames stop (the update fails at once: the
#           launcher is pointed at a loopback port that refuses connections); beside it the bare
#           window of the startup benchmark (the same kind of window and GL ES 3 context, one
#           cleared frame) on the same display, read at its first frame: what any program pays
#           for a window under the same GL; and the same window drawing one textured quad, which
#           adds what any textured window pays (the software GL's shader compiler);
#   50/500  a full first start against the HTTPS test server on loopback: fresh home, a Java 11
#           stand-in in JAVA_HOME, a small cache archive and a client of 50 MB, then of 500 MB,
#           until the update has written version.json.
# Downloads stream to disk, so the peak must not grow with the client: the last line gives the
# three peaks (the idle one with the bare window's beside it) and the growth from the 50 MB to
# the 500 MB client, and PASS when that growth stays under BENCH_MEMORY_TOLERANCE_MB (default 16).
# Usage: bash bench/memory.sh BUILD_DIR
# Targets: bench_launcher bench_https_server bench_window_floor
set -euo pipefail
build=${1:?usage: bench/memory.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_launcher")
server_bin=$(realpath "$build/bench/bench_https_server")
floor_bin=$(realpath "$build/bench/bench_window_floor")
tolerance_mb=${BENCH_MEMORY_TOLERANCE_MB:-16}
# shellcheck source=lib/fixtures.sh
source "$(dirname "$0")/lib/fixtures.sh"
# shellcheck source=lib/x_session.sh
source "$(dirname "$0")/lib/x_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-memory.XXXXXX")
xvfb_pid='' server_pid='' launcher_pid='' floor_pid=''
cleanup() {
  stop_process "$launcher_pid"
  stop_process "$floor_pid"
  stop_process "$server_pid"
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
make_fake_java11 "$work/jdk"
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

# Starts the launcher in a fresh home; the rest of the arguments are extra environment.
start_launcher() {
  local home=$1
  shift
  mkdir -p "$home"
  (cd "$home" && exec "${on_display[@]}" HOME="$home" JAVA_HOME="$work/jdk" QUILLMAR_FIRST_FRAME_MARKER=1 \
    QUILLMAR_FRAME_LOG=1 "$@" "$ours_bin") > "$home.log" 2>&1 &
  launcher_pid=$!
}
frames() { grep -c '^quillmar: frame ' "$1" || true; }
alive_or_fail() {
  kill -0 "$launcher_pid" 2>/dev/null && return 0
  echo "memory: the launcher ended early" >&2
  cat "$1" >&2
  exit 1
}

# Idle: the first frame, then no new frame for 2 s (at most 60 s).
start_launcher "$work/idle" QUILLMAR_TEST_HOST="127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
for _ in $(seq 600); do
  grep -qx 'quillmar: first frame' "$work/idle.log" && break
  alive_or_fail "$work/idle.log"
  sleep 0.1
done
grep -qx 'quillmar: first frame' "$work/idle.log" || { echo "memory: no first frame" >&2; exit 1; }
last=-1
for _ in $(seq 30); do
  now=$(frames "$work/idle.log")
  [ "$now" = "$last" ] && break
  last=$now
  sleep 2
done
alive_or_fail "$work/idle.log"
idle_kb=$(peak_rss_kb "$launcher_pid")
stop_process "$launcher_pid"
launcher_pid=
echo "idle: peak $(mb "$idle_kb") MB after $(frames "$work/idle.log") frames"

# A floor on the same display, held open after its one frame while its peak is read; the
# arguments go to the floor program. Sets peak_kb; runs in this shell, so that the cleanup knows
# the floor's process.
floor_peak() {
  "${on_display[@]}" "$floor_bin" --hold "$@" > "$work/floor.log" 2>&1 &
  floor_pid=$!
  for _ in $(seq 600); do
    grep -qx 'quillmar: first frame' "$work/floor.log" && break
    kill -0 "$floor_pid" 2>/dev/null || { echo "memory: the bare window ended early" >&2; cat "$work/floor.log" >&2; exit 1; }
    sleep 0.1
  done
  grep -qx 'quillmar: first frame' "$work/floor.log" || { echo "memory: no first frame from the bare window" >&2; exit 1; }
  peak_kb=$(peak_rss_kb "$floor_pid")
  stop_process "$floor_pid"
  floor_pid=
}
signed_mb() { local d; d=$(mb "$1"); case $d in -*) echo "$d" ;; *) echo "+$d" ;; esac; }
# The bare window presenting one cleared frame, and the same window drawing one textured quad:
# what any textured window costs under the same software GL (its shader compiler's pages).
floor_peak
floor_kb=$peak_kb
floor_peak --textured-quad
quad_kb=$peak_kb
over_floor=$(signed_mb $((idle_kb - floor_kb)))
over_quad=$(signed_mb $((idle_kb - quad_kb)))
echo "idle: ours $(mb "$idle_kb") MB, bare window $(mb "$floor_kb") MB ($over_floor MB)," \
  "textured-quad window $(mb "$quad_kb") MB ($over_quad MB)"

# The cache archive of every first start: a few MB, the same for both clients.
python3 - "$work/cache.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(7)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as zf:
    zf.writestr("main_file_cache.dat2", rng.randbytes(3_000_000))
    zf.writestr("main_file_cache.idx255", rng.randbytes(4_000))
    for i in range(50):
        zf.writestr("maps/%03d.bin" % i, rng.randbytes(rng.randint(1_000, 40_000)))
PY
cache_hash=$(sha256_of "$work/cache.zip")

# A first start with a client of SIZE MB; sets peak_kb. Runs in this shell, not a subshell, so
# the cleanup above knows every process it starts.
first_start_peak() {
  local size=$1 home=$work/home-$1 client=$work/client-$1.jar
  head -c $((size * 1024 * 1024)) /dev/urandom > "$client"
  local client_hash
  client_hash=$(sha256_of "$client")
  mkdir -p "$work/www-$size"
  start_https_server "$server_bin" "$work" /quillmar-hub/releases/main/version.json="$work/www-$size/version.json" \
    /downloads/client.jar="$client" /downloads/cache.zip="$work/cache.zip"
  write_manifest "$work/www-$size/version.json" "$server_port" "$client_hash" "$cache_hash"
  start_launcher "$home" SSL_CERT_FILE="$server_ca" QUILLMAR_TEST_HOST="127.0.0.1:$server_port"
  local saved=$home/.quillmar/Launcher/version.json start
  start=$(date +%s)
  until [ -s "$saved" ]; do
    alive_or_fail "$home.log"
    [ $(($(date +%s) - start)) -lt 600 ] || { echo "memory: no update after 600 s" >&2; exit 1; }
    sleep 0.2
  done
  peak_kb=$(peak_rss_kb "$launcher_pid")
  stop_process "$launcher_pid"
  launcher_pid=
  stop_process "$server_pid"
  server_pid=
  cmp -s "$saved" "$work/www-$size/version.json" || { echo "memory: the saved manifest differs" >&2; exit 1; }
  [ "$(sha256_of "$home/.quillmar/Launcher/client.jar")" = "$client_hash" ] || { echo "memory: client.jar differs" >&2; exit 1; }
  [ -s "$home/.quillmar_live/cache/LIVE/main_file_cache.idx255" ] || { echo "memory: the cache was not unpacked" >&2; exit 1; }
  echo "first start, ${size} MB client: peak $(mb "$peak_kb") MB in $(($(date +%s) - start)) s"
  rm -rf "$home" "$client"
}
first_start_peak 50
small_kb=$peak_kb
first_start_peak 500
large_kb=$peak_kb
growth=$(mb $((large_kb - small_kb)))
verdict=$(awk -v g="$growth" -v t="$tolerance_mb" 'BEGIN { print (g < t) ? "PASS" : "FAIL" }')
echo "memory: idle $(mb "$idle_kb") MB (bare window $(mb "$floor_kb") MB, $over_floor MB; textured-quad window $(mb "$quad_kb") MB, $over_quad MB), update 50 MB client $(mb "$small_kb") MB, update 500 MB client $(mb "$large_kb") MB, growth $growth MB ($verdict, under $tolerance_mb MB)"
