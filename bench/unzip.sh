#!/usr/bin/env bash
# Benchmark: unpacking game-cache zips with extractCacheZip, against `unzip -o -q` and
# `bsdtar -xf` on the same archive in the same run, each into a fresh directory. Two archives:
#   many files   about 300 MB unpacked: a 60 MB data file, its indexes and about 2,000 small
#                files, deflated
#   one big file the real shape of a game cache: one 1 GiB data file and a few small indexes,
#                deflated
# Each archive prints its own lines, among them "unzip vs bsdtar (ARCHIVE): ratio R (ours X s,
# bsdtar Y s)". The last line is the larger of the two ratios against bsdtar, with its times:
# the target holds on both archives when it holds there.
# Usage: bash bench/unzip.sh BUILD_DIR   (normally through: bash bench/run unzip)
# BENCH_ROUNDS (default 3) sets the rounds; the best time of each tool counts. The archives are
# made once and kept in BUILD_DIR/bench-data; delete them there to make them afresh.
# Targets: bench_extract
set -euo pipefail
build=${1:?usage: bench/unzip.sh BUILD_DIR}
ours=("$build/bench/bench_extract" zip)
rounds=${BENCH_ROUNDS:-3}
data=$build/bench-data
mkdir -p "$data"

# make_archive FILE SHAPE: writes the zip of SHAPE ("many" or "big") to FILE, unless it is there.
make_archive() {
  local file=$1 shape=$2
  [ -f "$file" ] && return
  echo "making $file ..." >&2
  python3 - "$file.part" "$shape" <<'PY'
import random, sys, zipfile
path, shape = sys.argv[1], sys.argv[2]
rng = random.Random(4)
# Half of every file is random bytes, half bytes from a 16-letter alphabet, so that deflate has
# real work to do without the data being unrealistically compressible.
alphabet = bytes.maketrans(bytes(range(256)), bytes(b"abcdefghijklmnop"[i % 16] for i in range(256)))
def content(size):
    half = size // 2
    return rng.randbytes(half) + rng.randbytes(size - half).translate(alphabet)
def info(name):
    info = zipfile.ZipInfo("Cache/LIVE/" + name, date_time=(2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info
def add(zf, name, data):
    zf.writestr(info(name), data, compresslevel=6)
def add_large(zf, name, size):
    # Written in pieces of alternating kinds, so that the whole file is never held in memory.
    piece = 16 << 20
    with zf.open(info(name), "w", force_zip64=True) as out:
        for start in range(0, size, piece):
            out.write(content(min(piece, size - start)))
with zipfile.ZipFile(path, "w", compresslevel=6) as zf:
    if shape == "many":
        add(zf, "main_file_cache.dat2", content(60_000_000))
        for i in range(21):
            add(zf, "main_file_cache.idx%d" % i, content(rng.randint(2_000, 400_000)))
        add(zf, "main_file_cache.idx255", content(1_500))
        groups = ["maps", "models", "sprites", "textures", "sounds", "interfaces", "music", "fonts"]
        for i in range(2000):
            add(zf, "%s/%05d.bin" % (groups[i % len(groups)], i), content(rng.randint(1_000, 240_000)))
    else:
        add_large(zf, "main_file_cache.dat2", 1 << 30)
        for i in range(21):
            add(zf, "main_file_cache.idx%d" % i, content(rng.randint(2_000, 400_000)))
        add(zf, "main_file_cache.idx255", content(1_500))
PY
  mv "$file.part" "$file"
}

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

worst_ratio='' worst_line=''
# bench_archive FILE LABEL: the rounds of the three tools on one archive, a check that ours and
# unzip wrote the same tree, and the archive's lines.
bench_archive() {
  local archive=$1 label=$2 best_ours='' best_unzip='' best_bsdtar='' round tool out t
  for round in $(seq "$rounds"); do
    for tool in ours unzip bsdtar; do
      out=$work/$tool.$round
      rm -rf "$work"/"$tool".*
      mkdir -p "$out"
      sync
      case $tool in
        ours)   t=$(elapsed "${ours[@]}" "$archive" "$out");        best_ours=$(min "$best_ours" "$t") ;;
        unzip)  t=$(elapsed unzip -o -q "$archive" -d "$out");      best_unzip=$(min "$best_unzip" "$t") ;;
        bsdtar) t=$(elapsed bsdtar -xf "$archive" -C "$out");       best_bsdtar=$(min "$best_bsdtar" "$t") ;;
      esac
      echo "$label, round $round $tool: $(seconds "$t") s" >&2
    done
  done

  # The same files with the same content and modes, the cache root mapped onto the directory.
  local last=$rounds
  diff -r "$work/ours.$last" "$work/unzip.$last/Cache/LIVE" >/dev/null
  [ "$(cd "$work/ours.$last" && find . -printf '%m %s %p\n' | sort)" = \
    "$(cd "$work/unzip.$last/Cache/LIVE" && find . -printf '%m %s %p\n' | sort)" ]

  local rss_ours rss_unzip
  rm -rf "$work"/rss.*
  rss_ours=$( { /usr/bin/time -f %M "${ours[@]}" "$archive" "$work/rss.ours" >/dev/null; } 2>&1 )
  rss_unzip=$( { /usr/bin/time -f %M unzip -o -q "$archive" -d "$work/rss.unzip" >/dev/null; } 2>&1 )
  echo "$label: $(du -m "$archive" | cut -f1) MB compressed, $(du -sm "$work/ours.$last" | cut -f1) MB unpacked, $(unzip -Z1 "$archive" | wc -l) entries"
  echo "$label: peak memory: ours ${rss_ours} KB, unzip ${rss_unzip} KB"
  echo "unzip vs unzip ($label): ratio $(ratio "$best_ours" "$best_unzip") (ours $(seconds "$best_ours") s, unzip $(seconds "$best_unzip") s)"
  local r
  r=$(ratio "$best_ours" "$best_bsdtar")
  echo "unzip vs bsdtar ($label): ratio $r (ours $(seconds "$best_ours") s, bsdtar $(seconds "$best_bsdtar") s)"
  if [ -z "$worst_ratio" ] || awk -v a="$r" -v b="$worst_ratio" 'BEGIN { exit !(a > b) }'; then
    worst_ratio=$r
    worst_line="unzip: ratio $r (ours $(seconds "$best_ours") s, bsdtar $(seconds "$best_bsdtar") s)"
  fi
  rm -rf "${work:?}"/*
}

make_archive "$data/cache.zip" many
make_archive "$data/cache-1gib.zip" big
bench_archive "$data/cache.zip" "many files"
bench_archive "$data/cache-1gib.zip" "one big file"
echo "$worst_line"
