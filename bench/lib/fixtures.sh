# shellcheck shell=bash disable=SC2034  # the start_* functions set variables for their callers
# Fixtures shared by the benchmark scripts that run the launcher against local components; source
# it, don't run it. Each start_* function records the pid it started in a variable so that the
# script's own cleanup can stop exactly that process. The X display lives in x_session.sh.
#
#   start_https_server BIN WORK URLPATH=FILE...  the HTTPS test server; sets server_pid, server_port, server_ca
#   make_fake_java11 DIR                          DIR/bin/java answering -version as Java 11
#   write_manifest FILE PORT CLIENT_HASH CACHE_HASH   a release manifest naming the local server's
#                                                 /downloads/client.jar and /downloads/cache.zip
#   median                                        the median of numbers on standard input
#   sha256_of FILE                                the file's digest, lower-case hex
#   peak_rss_kb PID                               the process's peak resident set so far (VmHWM), in KiB

start_https_server() {
  local bin=$1 work=$2
  shift 2
  "$bin" "$@" > "$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
  read -r server_port server_ca < "$work/server.out" || { echo "the HTTPS test server did not start" >&2; return 1; }
}

fixtures_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The launcher probes Java with "java -version" and reads the banner from standard error; the
# stand-in the tests use too answers as Java 11, so no runtime is downloaded.
make_fake_java11() { "$fixtures_root/tools/make-fake-java" "$1" --version 11.0.21; }

write_manifest() {
  local file=$1 port=$2 client_hash=$3 cache_hash=$4
  cat > "$file" <<JSON
{
  "version": "1.0.0",
  "timestamp": "2024-01-01T00:00:00Z",
  "client_hash": "$client_hash",
  "cache_hash": "$cache_hash",
  "client_url": "https://127.0.0.1:$port/downloads/client.jar",
  "cache_url": "https://127.0.0.1:$port/downloads/cache.zip",
  "client_url_fallback": "",
  "cache_url_fallback": ""
}
JSON
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

peak_rss_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status"; }

# Ends a background process the script started, if it still runs; an empty pid is no process.
stop_process() {
  if [ -n "$1" ] && kill "$1" 2>/dev/null; then wait "$1" 2>/dev/null || true; fi
}
