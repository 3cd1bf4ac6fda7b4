#!/usr/bin/env bash
# sha256: fileSHA256 of a 1 GiB file against `openssl dgst -sha256` and `sha256sum` of the same
# file, in the same run, with the file in the page cache. Each tool runs five times, interleaved;
# the figure is the median CPU time (user + system) of each, which other load on the
# machine disturbs less than wall time. Wall times are shown per round.
# Usage: bash bench/sha256.sh BUILD_DIR
# Targets: bench_sha256
set -euo pipefail
build=${1:?usage: bench/sha256.sh BUILD_DIR}
driver=$build/bench/bench_sha256
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-sha256.XXXXXX")
trap 'rm -rf "$work"' EXIT

file=$work/big.bin
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache

ours_digest=$("$driver" "$file" | cut -d' ' -f1)
openssl_digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
sum_digest=$(sha256sum "$file" | cut -d' ' -f1)
if [ "$ours_digest" != "$openssl_digest" ] || [ "$ours_digest" != "$sum_digest" ]; then
  echo "sha256: digests differ: ours $ours_digest, openssl $openssl_digest, sha256sum $sum_digest" >&2
  exit 1
fi

# Runs the command with its output discarded; prints "CPU WALL" in seconds.
measure() {
  local TIMEFORMAT='%3U %3S %3R' line
  line=$( { time "$@" > /dev/null; } 2>&1 )
  awk '{ printf "%.3f %.3f", $1 + $2, $3 }' <<< "$line"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

ours_cpu=() openssl_cpu=() sum_cpu=()
for round in 1 2 3 4 5; do
  read -r o ow <<< "$(measure "$driver" "$file")"
  read -r s sw <<< "$(measure openssl dgst -sha256 "$file")"
  read -r m mw <<< "$(measure sha256sum "$file")"
  ours_cpu+=("$o") openssl_cpu+=("$s") sum_cpu+=("$m")
  echo "round $round CPU (wall): ours $o s ($ow s), openssl $s s ($sw s), sha256sum $m s ($mw s)"
done
ours=$(printf '%s\n' "${ours_cpu[@]}" | median)
openssl_s=$(printf '%s\n' "${openssl_cpu[@]}" | median)
sum_s=$(printf '%s\n' "${sum_cpu[@]}" | median)
printf 'sha256 against sha256sum: ratio %.3f (ours %.3f s, sha256sum %.3f s)\n' "$(ratio "$ours" "$sum_s")" "$ours" "$sum_s"
printf 'sha256: ratio %.3f (ours %.3f s, openssl %.3f s)\n' "$(ratio "$ours" "$openssl_s")" "$ours" "$openssl_s"
