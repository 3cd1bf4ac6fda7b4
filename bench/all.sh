#!/usr/bin/env bash
# all: runs every benchmark once, one after another, and writes docs/benchmarks.md from that one
# run: a table of each benchmark's figures, its peer or floor, its target and whether the target
# was met, with the machine, its load before and after, and the date. Each benchmark's whole
# output is kept in BUILD_DIR/bench-logs/NAME.log. A benchmark that fails is reported as failed
# in the table and the others still run; the exit status is then 1.
# Usage: bash bench/all.sh BUILD_DIR   (normally through: bash bench/run all)
set -uo pipefail
build=${1:?usage: bench/all.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/bench-logs
report=$root/docs/benchmarks.md
mkdir -p "$logs" "$root/docs"

# name | what is measured | peer or floor | target (text) ; the order is the order of the runs.
benchmarks=(
  "download|downloadFile of a 1 GiB file over loopback HTTPS, median wall time and median CPU time (user + sys) of 3|curl -s -o, same server|wall ratio ≤ 1.0; CPU ≤ curl's"
  "sha256|fileSHA256 of a 1 GiB file in the page cache, median wall time of 5|the in-memory limit: openssl speed -evp sha256 on 16 KiB blocks, for 1 GiB|ratio ≤ 1.05"
  "unzip|extractCacheZip of two game-cache zips (about 300 MB in 2,000 files; a 1 GiB data file and a few indexes), best of 3, the larger ratio of the two|bsdtar -xf|ratio ≤ 0.8"
  "untargz|extractTarGzPreserve of a runtime-like tar.gz (about 45 MB, 500 files), best of 5|tar -xzf|ratio ≤ 0.4"
  "startup|exec to the first frame under Xvfb, median of 10|a bare window presenting one cleared frame; a second floor: the same window drawing one textured quad|ratio ≤ 1.5 (against the cleared frame)"
  "idle|CPU and frames over 10 s with the window open and nothing changing|none|0 frames, CPU < 0.5 % of a core"
  "noop-update|update run of a start where nothing changed, 100 MB client.jar, median wall time of 7|two openssl dgst -sha256 runs over the client|ratio ≤ 1.2"
  "cache-update|update run of a start where only the 1 GiB cache changed (30 MB client.jar): last byte of the cache to ready, best of 5|bench_extract unpacking the same archive alone|ratio ≤ 1.1"
  "memory|peak RSS under Xvfb: idle first frame; first start with a 50 MB and a 500 MB client|a bare window presenting one cleared frame (idle); a second floor: the same window drawing one textured quad|no growth with the download (under 16 MB); idle within +30 MB of the bare window"
  "patch|a new release patched from the older copy over loopback HTTPS at 20 MB/s: a 2,000-file cache with 1 % of its entries changed (many), one 1 GiB stored data file with 1 % of its bytes changed in 20 places (big), a 30 MB client with 5 classes changed (client): bytes fetched (index included) and time to ready, median of 3 runs of each side for many and client|the full download of the same release in the same run|both cache shapes: bytes ≤ 3 % of the file; time ≤ 0.15× the full download"
  "download-window|frames, changes of the reported (text, percent) pair and CPU under Xvfb while the client downloads at 1 MB/s (all 8 MB) and at 15 KB/s (10 s)|the changes: a frame for each is all the window needs|frames ≤ changes + 5 at both rates; CPU ≤ 10 % of a core at 1 MB/s"
)

load() { sed 's/.*load average: //' /proc/loadavg 2>/dev/null || uptime; }
machine_cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
# The extensions the hashing and inflating speeds depend on.
machine_extensions=$(awk '/^flags/ { for (i = 3; i <= NF; i++) if ($i ~ /^(sha_ni|avx|avx2|avx512f|avx512bw|avx512vl|vaes|vpclmulqdq)$/) printf "%s ", $i; exit }' /proc/cpuinfo)
machine_cores=$(nproc)
machine_ram=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
machine_kernel="$(uname -s) $(uname -r) ($(uname -m))"
machine_debian=$(cat /etc/debian_version 2>/dev/null || echo unknown)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
uptime_before=$(uptime)
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)

# Splits a benchmark's last line into the table's cells: ours, peer, ratio, met.
cells() {
  local name=$1 line=$2
  case $name in
    idle)
      if [[ $line =~ ^idle:\ cpu\ ([0-9.]+)%\ frames\ ([0-9]+)$ ]]; then
        local cpu=${BASH_REMATCH[1]} frames=${BASH_REMATCH[2]}
        local met=no
        awk -v c="$cpu" 'BEGIN { exit !(c < 0.5) }' && [ "$frames" = 0 ] && met=yes
        echo "$cpu % CPU, $frames frames|—|—|$met"
        return
      fi ;;
    download-window)
      if [[ $line =~ ^download-window:\ 1\ MB/s\ frames\ ([0-9]+)\ pairs\ ([0-9]+)\ cpu\ ([0-9.]+)%\;\ 15\ KB/s\ frames\ ([0-9]+)\ pairs\ ([0-9]+)\ cpu\ ([0-9.]+)%$ ]]; then
        local ff=${BASH_REMATCH[1]} fp=${BASH_REMATCH[2]} fc=${BASH_REMATCH[3]}
        local sf=${BASH_REMATCH[4]} sp=${BASH_REMATCH[5]} sc=${BASH_REMATCH[6]} met=no
        [ "$ff" -le $((fp + 5)) ] && [ "$sf" -le $((sp + 5)) ] && awk -v c="$fc" 'BEGIN { exit !(c <= 10) }' && met=yes
        echo "1 MB/s: $ff frames, $fc % CPU; 15 KB/s: $sf frames, $sc % CPU|1 MB/s: $fp changes; 15 KB/s: $sp changes|—|$met"
        return
      fi ;;
    download)
      if [[ $line =~ ^download:\ ratio\ ([0-9.]+)\ \(ours\ ([0-9.]+)\ s,\ curl\ ([0-9.]+)\ s\;\ cpu\ ratio\ ([0-9.]+)\)$ ]]; then
        local ratio=${BASH_REMATCH[1]} cpu=${BASH_REMATCH[4]} met=no
        awk -v r="$ratio" -v c="$cpu" 'BEGIN { exit !(r <= 1.0 && c <= 1.0) }' && met=yes
        echo "${BASH_REMATCH[2]} s|${BASH_REMATCH[3]} s|$ratio (CPU $cpu)|$met"
        return
      fi ;;
    patch)
      if [[ $line =~ ^patch:\ (.*)\ \(rate\ [0-9]+\ B/s\)$ ]]; then
        local met=yes entry cells_ours="" cells_ratio=""
        IFS=';' read -r -a entries <<< "${BASH_REMATCH[1]}"
        for entry in "${entries[@]}"; do
          [[ $entry =~ ^([a-z]+)\ bytes\ ([0-9.]+)\ %\ time\ ([0-9.]+)$ ]] || { met=no; continue; }
          local shape=${BASH_REMATCH[1]} share=${BASH_REMATCH[2]} time=${BASH_REMATCH[3]}
          cells_ours+="$shape: $share % of the bytes; "
          cells_ratio+="$shape $time; "
          awk -v t="$time" 'BEGIN { exit !(t <= 0.15) }' || met=no
          if [ "$shape" != client ]; then awk -v b="$share" 'BEGIN { exit !(b <= 3) }' || met=no; fi
        done
        echo "${cells_ours%; }|the full download|${cells_ratio%; }|$met"
        return
      fi ;;
    startup)
      if [[ $line =~ ^startup:\ ratio\ ([0-9.]+)\ \(ours\ ([0-9.]+)\ s,\ floor\ ([0-9.]+)\ s\;\ textured-quad\ floor\ ([0-9.]+)\ s,\ ratio\ ([0-9.]+)\)$ ]]; then
        local ratio=${BASH_REMATCH[1]} met=no
        awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' && met=yes
        echo "${BASH_REMATCH[2]} s|${BASH_REMATCH[3]} s; textured quad ${BASH_REMATCH[4]} s|$ratio; ${BASH_REMATCH[5]} against the textured quad|$met"
        return
      fi ;;
    memory)
      if [[ $line =~ ^memory:\ idle\ ([0-9.]+)\ MB\ \(bare\ window\ ([0-9.]+)\ MB,\ ([-+][0-9.]+)\ MB\;\ textured-quad\ window\ ([0-9.]+)\ MB,\ ([-+][0-9.]+)\ MB\),\ update\ 50\ MB\ client\ ([0-9.]+)\ MB,\ update\ 500\ MB\ client\ ([0-9.]+)\ MB,\ growth\ (-?[0-9.]+)\ MB\ \((PASS|FAIL) ]]; then
        local over=${BASH_REMATCH[3]} met=no
        [ "${BASH_REMATCH[9]}" = PASS ] && awk -v o="$over" 'BEGIN { exit !(o <= 30) }' && met=yes
        echo "idle ${BASH_REMATCH[1]} MB; 50 MB client ${BASH_REMATCH[6]} MB; 500 MB client ${BASH_REMATCH[7]} MB; growth ${BASH_REMATCH[8]} MB|${BASH_REMATCH[2]} MB; textured quad ${BASH_REMATCH[4]} MB|$over MB; ${BASH_REMATCH[5]} MB against the textured quad|$met"
        return
      fi ;;
    *)
      if [[ $line =~ ^$name:\ ratio\ ([0-9.]+)\ \(ours\ ([0-9.]+)\ s,\ .*\ ([0-9.]+)\ s\)$ ]]; then
        local ratio=${BASH_REMATCH[1]} ours=${BASH_REMATCH[2]} peer=${BASH_REMATCH[3]} met=—
        case $name in
          sha256) met=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.05) ? "yes" : "no" }') ;;
          noop-update) met=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "yes" : "no" }') ;;
          cache-update) met=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.1) ? "yes" : "no" }') ;;
          unzip) met=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.8) ? "yes" : "no" }') ;;
          untargz) met=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.4) ? "yes" : "no" }') ;;
        esac
        echo "$ours s|$peer s|$ratio|$met"
        return
      fi ;;
  esac
  echo "unreadable result|—|—|no"
}

rows=()
status=0
for entry in "${benchmarks[@]}"; do
  IFS='|' read -r name what peer target <<< "$entry"
  echo "=== $name ($(date '+%H:%M:%S'), load $(load))"
  bash "$root/bench/${name//-/_}.sh" "$build" 2>&1 | tee "$logs/$name.log"
  code=${PIPESTATUS[0]}
  last=$(tail -n 1 "$logs/$name.log")
  if [ "$code" -eq 0 ]; then
    result=$(cells "$name" "$last")
  else
    result="failed (exit $code, see the log)|—|—|no"
    status=1
  fi
  IFS='|' read -r ours theirs ratio met <<< "$result"
  rows+=("| \`$name\` | $what | $peer | $ours | $theirs | $ratio | $target | $met | \`bash bench/run $name\` |")
done
uptime_after=$(uptime)

{
  echo "# Benchmarks"
  echo
  echo "All figures below come from one run of \`bash bench/run all\` on $started, at revision $revision."
  echo "Ratios are ours / the peer's (or the floor's), lower is better. Each benchmark's own script in"
  echo "\`bench/\` says exactly what it measures; its full output of this run was kept in"
  echo "\`build/bench/bench-logs/\`."
  echo
  echo "| benchmark | what | peer or floor | ours | theirs | ratio | target | met | reproduce |"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "|---|---|"
  echo "| CPU | $machine_cpu |"
  echo "| SHA and AVX extensions | ${machine_extensions:-none} |"
  echo "| cores | $machine_cores |"
  echo "| RAM | $machine_ram |"
  echo "| kernel | $machine_kernel |"
  echo "| Debian | $machine_debian |"
  echo "| load before the run | \`$(echo "$uptime_before" | sed 's/^ *//')\` |"
  echo "| load after the run | \`$(echo "$uptime_after" | sed 's/^ *//')\` |"
  echo
  echo "The machine is shared with other builds; wall-time figures taken under load are noisy, CPU"
  echo "times and the ratios of interleaved runs less so."
} > "$report"
echo "=== wrote $report"
exit "$status"
