#!/usr/bin/env bash
# cache-update: the update run of a start where only the cache changed, timed from the cache's last
# byte to "ready", against the floor of unpacking the same archive alone.
# The archive is the 1 GiB game cache of the unzip benchmark (one 1 GiB data file, deflated),
# served by the HTTPS test server on loopback; the home holds a 30 MB client.jar that the manifest
# still names, an old local version.json with another cache digest and a Java 11 stand-in in
# JAVA_HOME. Ours is the headless update check built for tests: its reports are timestamped as
# they arrive, and the time counted runs from the last "Downloading cache (NMB)..." report (sent
# right after the last byte is written) to "ready". In that time the run finishes the cache's
# digest check, unpacks the archive, checks the installed client twice (the check that finds it
# unchanged and the final one) and saves the manifest. The floor is bench_extract unpacking the
# same archive into a fresh directory. Before each run of either side the cache directory is
# emptied and the disk synced. Both sides run BENCH_ROUNDS (default 5) times, interleaved; the
# ratio is of the best wall times, which other load on the shared machine disturbs least. The
# medians are printed beside it, with the time from the last byte to "Extracting cache..." (the
# digest check and the move into place) and the CPU times of both sides, which load disturbs less.
# Usage: bash bench/cache_update.sh BUILD_DIR   (normally through: bash bench/run cache-update)
# BENCH_CLIENT_MB (default 30) sets the installed client's size. The archive is made once and kept
# in BUILD_DIR/bench-data; delete it there to make it afresh.
# Targets: bench_update_check bench_https_server bench_extract
set -euo pipefail
build=${1:?usage: bench/cache_update.sh BUILD_DIR}
ours_bin=$(realpath "$build/bench/bench_update_check")
server_bin=$build/bench/bench_https_server
extract_bin=$build/bench/bench_extract
rounds=${BENCH_ROUNDS:-5}
client_mb=${BENCH_CLIENT_MB:-30}
data=$(realpath -m "$build/bench-data")
mkdir -p "$data"

# shellcheck source=lib/cache_zips.sh
source "$(dirname "$0")/lib/cache_zips.sh"
# shellcheck source=lib/fixtures.sh
source "$(dirname "$0")/lib/fixtures.sh"
# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

archive=$data/cache-1gib.zip
make_archive "$archive" big

# On the archive's file system, so that both sides write where the archive is read from.
work=$(mktemp -d "$data/cache-update.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

home=$work/home
launcher=$home/.quillmar/Launcher
cache=$home/.quillmar_live/cache/LIVE
floor_dir=$work/floor
mkdir -p "$launcher" "$work/www"
client=$launcher/client.jar
head -c $((client_mb * 1024 * 1024)) /dev/urandom > "$client"
make_fake_java11 "$work/jdk"
client_hash=$(sha256_of "$client")
cache_hash=$(sha256_of "$archive")
old_cache_hash=$(printf 'the previous cache' | sha256sum | cut -d' ' -f1)

start_https_server "$server_bin" "$work" /quillmar-hub/releases/main/version.json="$work/www/version.json" \
  /downloads/client.jar="$client" /downloads/cache.zip="$archive"
write_manifest "$work/www/version.json" "$server_port" "$client_hash" "$cache_hash"
write_manifest "$work/old-version.json" "$server_port" "$client_hash" "$old_cache_hash"

# Runs the command (the update check) and reads its reports as they arrive. Prints, in seconds:
# the wall time from the last progress report of the cache's transfer to "ready", the process's
# CPU time (user + system, all threads) over the same stretch, the wall time from that report to
# "Extracting cache..." (what the download still does once its last byte is in: the digest check
# and the move into place), and the wall time of the whole run. The reports other than progress
# lines go to the file named by the first argument.
timed_update_check() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
milestones = open(sys.argv[1], "w")
ticks = os.sysconf("SC_CLK_TCK")
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE)
def cpu():
    # utime and stime, the 14th and 15th fields; the name in parentheses may hold spaces.
    fields = open("/proc/%d/stat" % child.pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks
start = time.monotonic()
last_byte = extracting = ready = None
for line in child.stdout:
    now = time.monotonic()
    text = line.decode("utf-8", "replace").rstrip("\n")
    if "\tDownloading cache (" in text:
        last_byte, last_byte_cpu = now, cpu()
        continue
    milestones.write(text + "\n")
    if text.endswith("\tExtracting cache..."):
        extracting = now
    if text == "ready":
        ready, ready_cpu = now, cpu()  # the child may have ended: not yet reaped, its times stay
if child.wait() != 0 or None in (last_byte, extracting, ready):
    sys.exit("the update check failed, or did not transfer and unpack the cache")
print("%.3f %.3f %.3f %.3f" % (ready - last_byte, ready_cpu - last_byte_cpu, extracting - last_byte, ready - start))
PY
}

# One update run from the state of a start where only the cache changed: the old manifest, no
# cache and no archive left over. Prints what timed_update_check prints.
run_ours() {
  rm -rf "$cache" "$launcher/cache.zip" "$launcher/cache.zip.part"
  cp "$work/old-version.json" "$launcher/version.json"
  sync
  (cd "$home" && timed_update_check "$work/milestones" env HOME="$home" JAVA_HOME="$work/jdk" \
    SSL_CERT_FILE="$server_ca" QUILLMAR_TEST_HOST="127.0.0.1:$server_port" "$ours_bin")
}

# The reports the run must make: the cache downloaded and unpacked, the client kept, ready.
expected=$'5\tPreparing Java runtime...\n10\tFetching remote version info...\n25\tDownloading new cache...'
expected+=$'\n45\tExtracting cache...\n95\tSaving version info...\n100\tQuillmar is up to date!\nready'
check_run() {
  [ "$(cat "$work/milestones")" = "$expected" ] ||
    { printf 'cache-update: unexpected reports:\n%s\n' "$(cat "$work/milestones")" >&2; exit 1; }
  [ "$(stat -c %s "$cache/main_file_cache.dat2")" = $((1024 * 1024 * 1024)) ] ||
    { echo "cache-update: the cache was not unpacked" >&2; exit 1; }
  [ ! -e "$launcher/cache.zip" ] || { echo "cache-update: the archive outlived the run" >&2; exit 1; }
  cmp -s "$launcher/version.json" "$work/www/version.json" || { echo "cache-update: version.json not saved" >&2; exit 1; }
  [ "$(sha256_of "$client")" = "$client_hash" ] || { echo "cache-update: client.jar changed" >&2; exit 1; }
}

# Unpacks the archive alone into a fresh directory. Prints "WALL CPU" in seconds.
run_floor() {
  rm -rf "$floor_dir"
  sync
  local TIMEFORMAT='%3R %3U %3S' line
  line=$( { time "$extract_bin" zip "$archive" "$floor_dir" > /dev/null; } 2>&1 )
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<< "$line"
}

cat "$archive" "$client" > /dev/null  # into the page cache
ours_tail=() ours_cpu=() ours_check=() ours_whole=() floor=() floor_cpu=()
for round in $(seq "$rounds"); do
  read -r tail cpu check whole <<< "$(run_ours)"
  check_run
  read -r fw fc <<< "$(run_floor)"
  ours_tail+=("$tail") ours_cpu+=("$cpu") ours_check+=("$check") ours_whole+=("$whole") floor+=("$fw") floor_cpu+=("$fc")
  echo "round $round: last byte to ready $tail s (CPU $cpu s; to \"Extracting cache...\" $check s;" \
    "whole run $whole s), unpacking alone $fw s (CPU $fc s)"
done
[ "$(stat -c %s "$floor_dir/main_file_cache.dat2")" = $((1024 * 1024 * 1024)) ] ||
  { echo "cache-update: the floor did not unpack the cache" >&2; exit 1; }

least() { sort -g | head -n 1; }
tail_best=$(printf '%s\n' "${ours_tail[@]}" | least)
floor_best=$(printf '%s\n' "${floor[@]}" | least)
cpu_median=$(printf '%s\n' "${ours_cpu[@]}" | median)
floor_cpu_median=$(printf '%s\n' "${floor_cpu[@]}" | median)
echo "archive: $(du -m "$archive" | cut -f1) MB, client.jar: $client_mb MB"
echo "medians: last byte to ready $(printf '%s\n' "${ours_tail[@]}" | median) s, of which to" \
  "\"Extracting cache...\" $(printf '%s\n' "${ours_check[@]}" | median) s; unpacking alone" \
  "$(printf '%s\n' "${floor[@]}" | median) s; whole run $(printf '%s\n' "${ours_whole[@]}" | median) s"
echo "median CPU: last byte to ready $cpu_median s, unpacking alone $floor_cpu_median s," \
  "ratio $(ratio "$cpu_median" "$floor_cpu_median")"
printf 'cache-update: ratio %.3f (ours %.3f s, unpacking alone %.3f s)\n' \
  "$(ratio "$tail_best" "$floor_best")" "$tail_best" "$floor_best"
