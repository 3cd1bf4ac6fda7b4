#!/usr/bin/env bash
# Benchmark: unpacking a Java-runtime-like tar.gz (about 45 MB compressed, about 500 files) with
# extractTarGzPreserve, against `tar -xzf` on the same archive in the same run, each into a
# fresh directory.
# Usage: bash bench/untargz.sh BUILD_DIR   (normally through: bash bench/run untargz)
# BENCH_ROUNDS (default 5) sets the rounds; the best time of each tool counts. The archive is made
# once and kept in BUILD_DIR/bench-data; delete it there to make it afresh.
# Targets: bench_extract
set -euo pipefail
build=${1:?usage: bench/untargz.sh BUILD_DIR}
ours=("$build/bench/bench_extract" targz)
rounds=${BENCH_ROUNDS:-5}
data=$build/bench-data
archive=$data/runtime.tar.gz
mkdir -p "$data"

if [ ! -f "$archive" ]; then
  echo "making $archive ..." >&2
  python3 - "$archive" <<'PY'
import io, random, sys, tarfile
rng = random.Random(11)
# Runtime files compress to under half: a sixteenth random bytes, the rest from an 8-letter alphabet.
alphabet = bytes.maketrans(bytes(range(256)), bytes(b"abcdefgh"[i % 8] for i in range(256)))
def content(size):
    part = size // 16
    return rng.randbytes(part) + rng.randbytes(size - part).translate(alphabet)
root = "jdk-11.0.99+1-jre/"
with tarfile.open(sys.argv[1], "w:gz", compresslevel=6, format=tarfile.PAX_FORMAT) as tf:
    def add_dir(name):
        info = tarfile.TarInfo(root + name)
        info.type = tarfile.DIRTYPE
        info.mode = 0o755
        info.mtime = 1700000000
        tf.addfile(info)
    def add_file(name, size, mode=0o644):
        info = tarfile.TarInfo(root + name)
        info.size = size
        info.mode = mode
        info.mtime = 1700000000
        tf.addfile(info, io.BytesIO(content(size)))
    add_dir("")
    for d in ["bin", "conf", "conf/security", "legal", "lib", "lib/server", "lib/jfr", "lib/security"]:
        add_dir(d)
    add_file("lib/modules", 48_000_000)
    add_file("lib/server/libjvm.so", 18_000_000)
    for i in range(30):
        add_file("bin/tool%02d" % i, rng.randint(10_000, 20_000), 0o755)
    for i in range(80):
        add_file("lib/lib%02d.so" % i, rng.randint(20_000, 900_000))
    for i in range(60):
        add_dir("legal/java.module%02d" % i)
        for name in ["LICENSE", "ASSEMBLY_EXCEPTION", "ADDITIONAL_LICENSE_INFO"]:
            add_file("legal/java.module%02d/%s" % (i, name), rng.randint(300, 20_000))
    for i in range(200):
        add_file("conf/security/policy%03d" % i, rng.randint(200, 30_000))
    add_file("release", 1_200)
PY
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=lib/timing.sh
source "$(dirname "$0")/lib/timing.sh"

best_ours= best_tar=
for round in $(seq "$rounds"); do
  for tool in ours tar; do
    out=$work/$tool.$round
    rm -rf "$work"/"$tool".*
    mkdir -p "$out"
    sync
    case $tool in
      ours) t=$(elapsed "${ours[@]}" "$archive" "$out");         best_ours=$(min "$best_ours" "$t") ;;
      tar)  t=$(elapsed tar -xzf "$archive" -C "$out");      best_tar=$(min "$best_tar" "$t") ;;
    esac
    echo "round $round $tool: $(seconds "$t") s" >&2
  done
done

# The same files with the same content and modes (directories aside: ours are always 0755).
last=$rounds
diff -r "$work/ours.$last" "$work/tar.$last" >/dev/null
[ "$(cd "$work/ours.$last" && find . -type f -printf '%m %s %p\n' | sort)" = \
  "$(cd "$work/tar.$last" && find . -type f -printf '%m %s %p\n' | sort)" ]

rss_ours=$( { /usr/bin/time -f %M "${ours[@]}" "$archive" "$work/rss.ours" >/dev/null; } 2>&1 )
echo "archive: $(du -m "$archive" | cut -f1) MB compressed, $(du -sm "$work/ours.$last" | cut -f1) MB unpacked, $(find "$work/ours.$last" -type f | wc -l) files"
echo "peak memory: ours ${rss_ours} KB"
echo "untargz: ratio $(ratio "$best_ours" "$best_tar") (ours $(seconds "$best_ours") s, tar $(seconds "$best_tar") s)"
