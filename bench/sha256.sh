#!/usr/bin/env bash
# sha256: fileSHA256 of a 1 GiB file in the page cache against the floor of hashing it at all
# (the in-memory rate of `openssl speed -evp sha256` on 16 KiB blocks, no file involved), and
# against `openssl dgst -sha256` and `sha256sum` of the same file, in the same run. Each tool runs
# five times, interleaved; the figures are medians. The target is wall time against the floor
# (ours reads on a second thread while it hashes); the peers are compared in CPU time too, which
# other load on the machine disturbs less. The last line is the wall-time ratio to the floor.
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

# Seconds the in-memory rate of one `openssl speed` run needs for the file's size.
in_memory_limit() {
  openssl speed -mr -evp sha256 -bytes 16384 -seconds 3 2>/dev/null |
    awk -F: -v size="$(stat -c %s "$file")" '/^\+F:/ { printf "%.3f", size / $4 }'
}

ours_cpu=() openssl_cpu=() sum_cpu=() ours_wall=() openssl_wall=() sum_wall=() limits=()
for round in 1 2 3 4 5; do
  read -r o ow <<< "$(measure "$driver" "$file")"
  read -r s sw <<< "$(measure openssl dgst -sha256 "$file")"
  read -r m mw <<< "$(measure sha256sum "$file")"
  l=$(in_memory_limit)
  ours_cpu+=("$o") openssl_cpu+=("$s") sum_cpu+=("$m")
  ours_wall+=("$ow") openssl_wall+=("$sw") sum_wall+=("$mw") limits+=("$l")
  echo "round $round CPU (wall): ours $o s ($ow s), openssl $s s ($sw s), sha256sum $m s ($mw s); in-memory limit $l s"
done
med() { printf '%s\n' "$@" | median; }
ours=$(med "${ours_cpu[@]}") openssl_s=$(med "${openssl_cpu[@]}") sum_s=$(med "${sum_cpu[@]}")
ours_w=$(med "${ours_wall[@]}") openssl_w=$(med "${openssl_wall[@]}") sum_w=$(med "${sum_wall[@]}")
limit=$(med "${limits[@]}")
printf 'sha256 against sha256sum (CPU): ratio %.3f (ours %.3f s, sha256sum %.3f s)\n' "$(ratio "$ours" "$sum_s")" "$ours" "$sum_s"
printf 'sha256 against openssl dgst (CPU): ratio %.3f (ours %.3f s, openssl %.3f s)\n' "$(ratio "$ours" "$openssl_s")" "$ours" "$openssl_s"
printf 'sha256 against openssl dgst (wall): ratio %.3f (ours %.3f s, openssl %.3f s)\n' "$(ratio "$ours_w" "$openssl_w")" "$ours_w" "$openssl_w"
printf 'sha256 against sha256sum (wall): ratio %.3f (ours %.3f s, sha256sum %.3f s)\n' "$(ratio "$ours_w" "$sum_w")" "$ours_w" "$sum_w"
printf 'sha256: ratio %.3f (ours %.3f s, in-memory limit %.3f s)\n' "$(ratio "$ours_w" "$limit")" "$ours_w" "$limit"
