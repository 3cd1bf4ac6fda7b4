#!/usr/bin/env bash
# sha256: fileSHA256 of a 1 GiB file against `openssl dgst -sha256` and `sha256sum` of the same
# file, in the same run, file in the page cache. Best of five runs each, interleaved.
# Usage: bash bench/sha256.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/sha256.sh BUILD_DIR}
driver=$build/bench/bench_sha256
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-bench-sha256.XXXXXX")
trap 'rm -rf "$work"' EXIT

file=$work/big.bin
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null  # into the page cache

timed() {  # prints the wall seconds of the command, discarding its output
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { sort -g | head -n1; }

ours_digest=$("$driver" "$file" | cut -d' ' -f1)
openssl_digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
sum_digest=$(sha256sum "$file" | cut -d' ' -f1)
if [ "$ours_digest" != "$openssl_digest" ] || [ "$ours_digest" != "$sum_digest" ]; then
  echo "sha256: digests differ: ours $ours_digest, openssl $openssl_digest, sha256sum $sum_digest" >&2
  exit 1
fi

ours_times=() openssl_times=() sum_times=()
for round in 1 2 3 4 5; do
  ours_times+=("$("$driver" "$file" | cut -d' ' -f2)")
  openssl_times+=("$(timed openssl dgst -sha256 "$file")")
  sum_times+=("$(timed sha256sum "$file")")
  echo "round $round: ours ${ours_times[-1]} s, openssl ${openssl_times[-1]} s, sha256sum ${sum_times[-1]} s"
done
ours=$(printf '%s\n' "${ours_times[@]}" | best)
openssl_s=$(printf '%s\n' "${openssl_times[@]}" | best)
sum_s=$(printf '%s\n' "${sum_times[@]}" | best)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
printf 'sha256 against sha256sum: ratio %.3f (ours %.3f s, sha256sum %.3f s)\n' "$(ratio "$ours" "$sum_s")" "$ours" "$sum_s"
printf 'sha256: ratio %.3f (ours %.3f s, openssl %.3f s)\n' "$(ratio "$ours" "$openssl_s")" "$ours" "$openssl_s"
