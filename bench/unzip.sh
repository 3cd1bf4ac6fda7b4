#!/usr/bin/env bash
# Benchmark: unpacking a game-cache-like zip (about 300 MB unpacked: a 60 MB data file, its
# indexes and about 2,000 small files, deflated) with extractCacheZip, against `unzip -o -q` and
# `bsdtar -xf` on the same archive in the same run, each into a fresh directory.
# Usage: bash bench/unzip.sh BUILD_DIR   (normally through: bash bench/run unzip)
# BENCH_ROUNDS (default 3) sets the rounds; the best time of each tool counts. The archive is made
# once and kept in BUILD_DIR/bench-data; delete it there to make it afresh.
# Targets: bench_extract
set -euo pipefail
build=${1:?usage: bench/unzip.sh BUILD_DIR}
ours=("$build/bench/bench_extract" zip)
rounds=${BENCH_ROUNDS:-3}
data=$build/bench-data
archive=$data/cache.zip
mkdir -p "$data"

if [ ! -f "$archive" ]; then
  echo "making $archive ..." >&2
  python3 - "$archive" <<'PY'
import random, sys, zipfile
rng = random.Random(4)
# Half of every file is random bytes, half bytes from a 16-letter alphabet, so that deflate has
# real work to do without the data being unrealistically compressible.
alphabet = bytes.maketrans(bytes(range(256)), bytes(b"abcdefghijklmnop"[i % 16] for i in range(256)))
def content(size):
    half = size // 2
    return rng.randbytes(half) + rng.randbytes(size - half).translate(alphabet)
def add(zf, name, data):
    info = zipfile.ZipInfo("Cache/LIVE/" + name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    zf.writestr(info, data, compresslevel=6)
with zipfile.ZipFile(sys.argv[1], "w") as zf:
    add(zf, "main_file_cache.dat2", content(60_000_000))
    for i in range(21):
        add(zf, "main_file_cache.idx%d" % i, content(rng.randint(2_000, 400_000)))
    add(zf, "main_file_cache.idx255", content(1_500))
    groups = ["maps", "models", "sprites", "textures", "sounds", "interfaces", "music", "fonts"]
    for i in range(2000):
        add(zf, "%s/%05d.bin" % (groups[i % len(groups)], i), content(rng.randint(1_000, 240_000)))
PY
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

best_ours= best_unzip= best_bsdtar=
for round in $(seq "$rounds"); do
  for tool in ours unzip bsdtar; do
    out=$work/$tool.$round
    rm -rf "$work"/"$tool".*
    mkdir -p "$out"
    sync
    case $tool in
      ours)   t=$(elapsed "${ours[@]}" "$archive" "$out");             best_ours=$(min "$best_ours" "$t") ;;
      unzip)  t=$(elapsed unzip -o -q "$archive" -d "$out");      best_unzip=$(min "$best_unzip" "$t") ;;
      bsdtar) t=$(elapsed bsdtar -xf "$archive" -C "$out");       best_bsdtar=$(min "$best_bsdtar" "$t") ;;
    esac
    echo "round $round $tool: $(seconds "$t") s" >&2
  done
done

# The same files with the same content and modes, the cache root mapped onto the directory.
last=$rounds
diff -r "$work/ours.$last" "$work/unzip.$last/Cache/LIVE" >/dev/null
[ "$(cd "$work/ours.$last" && find . -printf '%m %s %p\n' | sort)" = \
  "$(cd "$work/unzip.$last/Cache/LIVE" && find . -printf '%m %s %p\n' | sort)" ]

rss_ours=$( { /usr/bin/time -f %M "${ours[@]}" "$archive" "$work/rss.ours" >/dev/null; } 2>&1 )
rss_unzip=$( { /usr/bin/time -f %M unzip -o -q "$archive" -d "$work/rss.unzip" >/dev/null; } 2>&1 )
echo "archive: $(du -m "$archive" | cut -f1) MB compressed, $(du -sm "$work/ours.$last" | cut -f1) MB unpacked, $(unzip -Z1 "$archive" | wc -l) entries"
echo "peak memory: ours ${rss_ours} KB, unzip ${rss_unzip} KB"
echo "unzip vs bsdtar: ratio $(ratio "$best_ours" "$best_bsdtar") (ours $(seconds "$best_ours") s, bsdtar $(seconds "$best_bsdtar") s)"
echo "unzip: ratio $(ratio "$best_ours" "$best_unzip") (ours $(seconds "$best_ours") s, unzip $(seconds "$best_unzip") s)"
