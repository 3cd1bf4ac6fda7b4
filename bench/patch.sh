#!/usr/bin/env bash
# patch: a new release patched from the older copy on disk against the full download of the same
# release, in the same run, over the HTTPS test server on loopback at a fixed rate.
# Three release pairs (bench/lib/release_pairs.py): "many", a cache archive of 2,000 deflated files
# with 1 % of them changed; "big", the real shape (one 1 GiB data file stored uncompressed) with 1 %
# of its bytes changed in 20 places; "client", a 30 MB client jar with 5 classes changed. Each new
# file's block index is written by tools/make-release --index. Ours is the headless update check
# built for tests, started from the state of a player with the older release: the older copy in
# place (cache-previous.zip, or client.jar) and the older manifest. The peer is the same run with
# no older copy, so the file is downloaded whole. For each side the script prints the bytes the
# server was asked for (file and index) and the time from the start to "ready"; the targets are
# bytes <= 3 % of the file plus its index for both cache shapes and time <= 0.15 x the full one.
# Usage: bash bench/patch.sh BUILD_DIR   (normally through: bash bench/run patch)
# BENCH_RATE (bytes a second, default 20000000) sets the server's rate, BENCH_BIG_MB (default
# 1024) the size of the big data file, BENCH_SHAPES (default "many big client") the pairs run,
# BENCH_RUNS (default 3) the runs of each side of the small pairs, of which the median counts.
# The pairs are made once and kept in BUILD_DIR/bench-data; delete them there to make them afresh.
# Targets: bench_update_check bench_https_server
set -euo pipefail
build=${1:?usage: bench/patch.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
ours_bin=$(realpath "$build/bench/bench_update_check")
server_bin=$build/bench/bench_https_server
rate=${BENCH_RATE:-20000000}
big_mb=${BENCH_BIG_MB:-1024}
shapes=${BENCH_SHAPES:-many big client}
runs_small=${BENCH_RUNS:-3}
data=$(realpath -m "$build/bench-data")
mkdir -p "$data"

# shellcheck source=lib/fixtures.sh
source "$(dirname "$0")/lib/fixtures.sh"
# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

# The pair of SHAPE as "$data/patch-SHAPE[-MB].old" and ".new", and the new one's index.
make_pair() {
  local shape=$1 base=$data/patch-$1
  [ "$shape" = big ] && base=$base-$big_mb
  if [ ! -f "$base.new.blocks" ]; then
    echo "making the $shape release pair ..." >&2
    python3 "$here/lib/release_pairs.py" "$shape" "$base.old" "$base.new" "$big_mb"
    python3 "$here/../tools/make-release" --index "$base.new" > /dev/null
  fi
  echo "$base"
}

work=$(mktemp -d "$data/patch.XXXXXX")
server_pid=
cleanup() {
  stop_process "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

home=$work/home
launcher=$home/.quillmar/Launcher
mkdir -p "$launcher" "$work/www"
make_fake_java11 "$work/jdk"
placeholder_client=$work/placeholder.jar
printf 'a client the cache runs leave alone' > "$placeholder_client"

start_https_server "$server_bin" "$work" --keep-alive --print-requests \
  --fault /downloads/cache.zip=rate="$rate" --fault /downloads/cache.zip.blocks=rate="$rate" \
  --fault /downloads/client.jar=rate="$rate" --fault /downloads/client.jar.blocks=rate="$rate" \
  /quillmar-hub/releases/main/version.json="$work/www/version.json" \
  /downloads/cache.zip="$work/www/cache.zip" /downloads/cache.zip.blocks="$work/www/cache.zip.blocks" \
  /downloads/client.jar="$work/www/client.jar" /downloads/client.jar.blocks="$work/www/client.jar.blocks"

# Bytes the server was asked for since line FROM of its output, for the file of `size` bytes:
# a request without a range counts the whole file, a range its length, the index its size.
bytes_asked() {
  local from=$1 size=$2 index_size=$3
  tail -n +"$from" "$work/server.out" | awk -v size="$size" -v index_size="$index_size" '
    $1 == "request" && $2 ~ /\.blocks$/ { total += index_size; next }
    $1 == "request" && $2 ~ /^\/downloads\// {
      if ($3 == "-") { total += size; next }
      split(substr($3, 7), r, "-"); total += r[2] - r[1] + 1 }
    END { printf "%d", total }'
}

# Runs the update check from HOME; prints the seconds from its start to "ready".
time_to_ready() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
ready = None
for line in child.stdout:
    if line.rstrip(b"\n") == b"ready":
        ready = time.monotonic()
if child.wait() != 0 or ready is None:
    sys.exit("the update check failed")
print("%.3f" % (ready - start))
PY
}

# One run of SHAPE, patched ("patch") or not ("full"). Prints "SECONDS BYTES".
run_once() {
  local shape=$1 side=$2 base=$3 name old_hash new_hash from seconds
  if [ "$shape" = client ]; then name=client.jar; else name=cache.zip; fi
  ln -sf "$base.new" "$work/www/$name"
  ln -sf "$base.new.blocks" "$work/www/$name.blocks"
  new_hash=$(cat "$base.new.sha256")
  old_hash=$(cat "$base.old.sha256")
  rm -rf "$home/.quillmar_live" "$launcher"/cache* "$launcher"/client.jar*
  if [ "$shape" = client ]; then
    write_manifest "$work/www/version.json" "$server_port" "$new_hash" ""
    write_manifest "$launcher/version.json" "$server_port" "$old_hash" ""
    [ "$side" = patch ] && cp "$base.old" "$launcher/client.jar"
  else
    cp "$placeholder_client" "$launcher/client.jar"
    write_manifest "$work/www/version.json" "$server_port" "" "$new_hash"
    write_manifest "$launcher/version.json" "$server_port" "" "$old_hash"
    [ "$side" = patch ] && cp "$base.old" "$launcher/cache-previous.zip"
  fi
  sync
  from=$(($(wc -l < "$work/server.out") + 1))
  seconds=$( (cd "$home" && time_to_ready env HOME="$home" JAVA_HOME="$work/jdk" SSL_CERT_FILE="$server_ca" \
    QUILLMAR_TEST_HOST="127.0.0.1:$server_port" "$ours_bin") )
  sleep 0.3  # the server prints its requests a few times a second
  local result=$launcher/$name
  [ "$shape" = client ] || result=$launcher/cache-previous.zip
  [ "$(sha256_of "$result")" = "$new_hash" ] || { echo "patch: $shape $side: wrong result" >&2; exit 1; }
  echo "$seconds $(bytes_asked "$from" "$(stat -c %s "$base.new")" "$(stat -c %s "$base.new.blocks")")"
}

summary=()
for shape in $shapes; do
  base=$(make_pair "$shape")
  for f in "$base.old" "$base.new"; do [ -f "$f.sha256" ] || sha256_of "$f" > "$f.sha256"; done
  cat "$base.old" "$base.new" > /dev/null  # into the page cache
  # The small pairs take seconds: the median of a few runs of each side, taken in turn, evens out
  # a busy moment. The big pair's full download alone takes about a minute at the default rate.
  runs=$runs_small
  [ "$shape" = big ] && runs=1
  full_times=() patch_times=()
  for _ in $(seq "$runs"); do
    read -r s full_b <<< "$(run_once "$shape" full "$base")"
    full_times+=("$s")
    read -r s patch_b <<< "$(run_once "$shape" patch "$base")"
    patch_times+=("$s")
  done
  full_s=$(printf '%s\n' "${full_times[@]}" | median)
  patch_s=$(printf '%s\n' "${patch_times[@]}" | median)
  size=$(stat -c %s "$base.new")
  index=$(stat -c %s "$base.new.blocks")
  share=$(awk -v b="$patch_b" -v s="$size" 'BEGIN { printf "%.2f", 100 * b / s }')
  time_ratio=$(ratio "$patch_s" "$full_s")
  echo "$shape: file $size bytes, index $index bytes; patch fetched $patch_b bytes ($share % of the file," \
    "index included) in $patch_s s; full download fetched $full_b bytes in $full_s s; time ratio $time_ratio" \
    "(median of $runs: patch ${patch_times[*]} s, full ${full_times[*]} s)"
  summary+=("$shape bytes $share % time $time_ratio")
done
echo "patch: $(IFS=';'; echo "${summary[*]}") (rate $rate B/s)"
