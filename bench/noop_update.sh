#!/usr/bin/env bash
# noop-update: the update run of a start where nothing changed, with a 100 MB client.jar, against
# the floor of two `openssl dgst -sha256` runs over the same file (the run hashes the installed
# client twice by design: once to decide nothing changed and once as the final client check).
# Ours is the headless update check built for tests, pointed at the HTTPS test server on loopback,
# which serves a version.json equal to the installed one; the home holds the client, an installed
# cache and a Java 11 stand-in in JAVA_HOME, so nothing is downloaded. Both sides run 7 times,
# interleaved, with the file in the page cache; the figures are the median wall times.
# Usage: bash bench/noop_update.sh BUILD_DIR
# BENCH_ROUNDS (default 7) sets the rounds; BENCH_CLIENT_MB (default 100) the client's size, so a
# tiny client shows the run's fixed cost (process start, Java probe, TLS fetch of the manifest).
# Targets: bench_update_check bench_https_server
set -euo pipefail
build=${1:?usage: bench/noop_update.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_update_check")
server_bin=$build/bench/bench_https_server
rounds=${BENCH_ROUNDS:-7}
client_mb=${BENCH_CLIENT_MB:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-noop-update.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=lib/fixtures.sh
source "$(dirname "$0")/lib/fixtures.sh"
# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

home=$work/home
launcher=$home/.quillmar/Launcher
cache=$home/.quillmar_live/cache/LIVE
mkdir -p "$launcher" "$cache" "$work/www"
client=$launcher/client.jar
head -c $((client_mb * 1024 * 1024)) /dev/urandom > "$client"
# An installed cache as the launcher tests it: a full-sized data file (sparse: only its size is
# examined) and a non-empty index.
truncate -s 60000000 "$cache/main_file_cache.dat2"
printf 'index' > "$cache/main_file_cache.idx255"
make_fake_java11 "$work/jdk"
client_hash=$(sha256_of "$client")
cache_hash=$(printf 'installed cache' | sha256sum | cut -d' ' -f1)

# The server's port is only known once it runs, and the manifest names it, so the served file is
# written after the start (the server reads it from disk for every request).
start_https_server "$server_bin" "$work" /quillmar-hub/releases/main/version.json="$work/www/version.json" \
  /downloads/client.jar="$client"
write_manifest "$work/www/version.json" "$server_port" "$client_hash" "$cache_hash"
cp "$work/www/version.json" "$launcher/version.json"
touch -d '2024-01-01 00:00:00' "$launcher/version.json"
stamp_before=$(stat -c %Y "$launcher/version.json")

run_ours() {
  (cd "$home" && env HOME="$home" JAVA_HOME="$work/jdk" SSL_CERT_FILE="$server_ca" \
    QUILLMAR_TEST_HOST="127.0.0.1:$server_port" "$ours_bin")
}
run_floor() { openssl dgst -sha256 "$client" && openssl dgst -sha256 "$client"; }

# The run must be the no-op it claims to be: Java found, manifest fetched, nothing downloaded,
# nothing written, ready.
cat "$client" > /dev/null  # into the page cache
out=$(run_ours) || { echo "noop-update: the update check failed:" >&2; echo "$out" >&2; exit 1; }
expected=$'5\tPreparing Java runtime...\n10\tFetching remote version info...\n100\tQuillmar is up to date!\nready'
[ "$out" = "$expected" ] || { printf 'noop-update: unexpected reports:\n%s\n' "$out" >&2; exit 1; }
[ "$(stat -c %Y "$launcher/version.json")" = "$stamp_before" ] || { echo "noop-update: version.json was rewritten" >&2; exit 1; }
[ "$(sha256_of "$client")" = "$client_hash" ] || { echo "noop-update: client.jar changed" >&2; exit 1; }
run_floor > /dev/null

# Runs the command with its output discarded; prints "WALL CPU" in seconds (CPU: user + system of
# the command and its children, so the Java probe counts; the server's share does not).
measure() {
  local TIMEFORMAT='%3R %3U %3S' line
  line=$( { time "$@" > /dev/null; } 2>&1 )
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<< "$line"
}
ours_wall=() floor_wall=() ours_cpu=() floor_cpu=()
for round in $(seq "$rounds"); do
  read -r ow oc <<< "$(measure run_ours)"
  read -r fw fc <<< "$(measure run_floor)"
  ours_wall+=("$ow") floor_wall+=("$fw") ours_cpu+=("$oc") floor_cpu+=("$fc")
  echo "round $round wall (CPU): ours $ow s ($oc s), two openssl runs $fw s ($fc s)"
done
[ "$(stat -c %Y "$launcher/version.json")" = "$stamp_before" ] || { echo "noop-update: version.json was rewritten" >&2; exit 1; }
ours=$(printf '%s\n' "${ours_wall[@]}" | median)
floor=$(printf '%s\n' "${floor_wall[@]}" | median)
echo "median CPU: ours $(printf '%s\n' "${ours_cpu[@]}" | median) s, two openssl runs $(printf '%s\n' "${floor_cpu[@]}" | median) s"
printf 'noop-update: ratio %.3f (ours %.3f s, 2x openssl %.3f s)\n' "$(ratio "$ours" "$floor")" "$ours" "$floor"
