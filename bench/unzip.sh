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

# shellcheck source=lib/cache_zips.sh
source "$(dirname "$0")/lib/cache_zips.sh"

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
