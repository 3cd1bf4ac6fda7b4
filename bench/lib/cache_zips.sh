# shellcheck shell=bash
# The game-cache zips the benchmarks unpack, made once and kept; source it, don't run it.
#
#   make_archive FILE SHAPE   writes the zip of SHAPE to FILE, unless it is there already:
#     many   about 300 MB unpacked: a 60 MB data file, its indexes and about 2,000 small files
#     big    the real shape of a game cache: one 1 GiB data file and a few small indexes
#   Every entry is stored below Cache/LIVE/ with mode 0644.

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
