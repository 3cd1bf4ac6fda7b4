"""Writes one pair of releases of a file for the patch benchmark: OLD and NEW, alike but for a few
changes, made from seeded random bytes so that a pair is the same on every machine.

    python3 release_pairs.py SHAPE OLD NEW [SIZE_MB]

SHAPE is one of
  many    a cache archive of 2,000 small deflated files, a 20 MB data file and its indexes;
          1 % of the small files (20) have new content
  big     the real shape of a game cache: one SIZE_MB (default 1024) data file stored uncompressed
          and its small indexes; 1 % of the data file's bytes are new, in 20 places
  client  a 30 MB client jar of 3,000 deflated classes; 5 classes have new content
Every entry has the same date, so only the changes differ.
"""

import random
import sys
import zipfile

DATE = (2024, 1, 1, 0, 0, 0)
# Half random bytes, half from a 16-letter alphabet: deflate has real work to do.
ALPHABET = bytes.maketrans(bytes(range(256)), bytes(b"abcdefghijklmnop"[i % 16] for i in range(256)))


def content(rng, size):
    half = size // 2
    return rng.randbytes(half) + rng.randbytes(size - half).translate(ALPHABET)


def entry(name, stored=False):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.create_system = 3
    info.external_attr = 0o100644 << 16
    info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    return info


def smallEntries(count, sizes, seed, changed):
    """(name, old bytes, new bytes) of `count` files; those whose number is in `changed` differ."""
    rng = random.Random(seed)
    for i in range(count):
        size = rng.randint(*sizes)
        old = content(random.Random(seed * 100003 + i), size)
        new = content(random.Random(seed * 100003 + i + 7_000_000), size) if i in changed else old
        yield i, old, new


def writeCacheIndexes(old, new):
    """The cache's index files, the same in both releases."""
    for i in range(21):
        index = content(random.Random(1000 + i), random.Random(2000 + i).randint(2_000, 400_000))
        for z in (old, new):
            z.writestr(entry("Cache/LIVE/main_file_cache.idx%d" % i), index)
    for z in (old, new):
        z.writestr(entry("Cache/LIVE/main_file_cache.idx255"), content(random.Random(3), 1_500))


def writeMany(oldPath, newPath):
    changed = set(range(50, 2000, 100))  # 20 of 2,000
    groups = ["maps", "models", "sprites", "textures", "sounds", "interfaces", "music", "fonts"]
    with zipfile.ZipFile(oldPath, "w", compresslevel=6) as old, zipfile.ZipFile(newPath, "w", compresslevel=6) as new:
        data = content(random.Random(1), 20_000_000)
        for z in (old, new):
            z.writestr(entry("Cache/LIVE/main_file_cache.dat2"), data)
        writeCacheIndexes(old, new)
        for i, oldBytes, newBytes in smallEntries(2000, (1_000, 100_000), 5, changed):
            name = "Cache/LIVE/%s/%05d.bin" % (groups[i % len(groups)], i)
            old.writestr(entry(name), oldBytes)
            new.writestr(entry(name), newBytes)


def writeBig(oldPath, newPath, sizeMB):
    size = sizeMB << 20
    places = 20
    placeSize = size // 100 // places  # 1 % of the bytes in all
    changes = [(p * (size // places) + size // (3 * places), placeSize) for p in range(places)]
    piece = 16 << 20
    with zipfile.ZipFile(oldPath, "w") as old, zipfile.ZipFile(newPath, "w") as new:
        with old.open(entry("Cache/LIVE/main_file_cache.dat2", True), "w", force_zip64=True) as oldData, \
                new.open(entry("Cache/LIVE/main_file_cache.dat2", True), "w", force_zip64=True) as newData:
            for start in range(0, size, piece):
                length = min(piece, size - start)
                # Already-compressed game data: random bytes.
                bytesNow = bytearray(random.Random(start).randbytes(length))
                oldData.write(bytesNow)
                for at, count in changes:
                    lo, hi = max(at, start), min(at + count, start + length)
                    if lo < hi:
                        bytesNow[lo - start:hi - start] = random.Random(-lo).randbytes(hi - lo)
                newData.write(bytesNow)
        writeCacheIndexes(old, new)


def writeClient(oldPath, newPath):
    changed = {100, 900, 1500, 2200, 2900}
    manifest = "Manifest-Version: 1.0\r\nMain-Class: quillmar.Client\r\n\r\n"
    with zipfile.ZipFile(oldPath, "w", compresslevel=6) as old, zipfile.ZipFile(newPath, "w", compresslevel=6) as new:
        for z in (old, new):
            z.writestr(entry("META-INF/MANIFEST.MF"), manifest)
        for i, oldBytes, newBytes in smallEntries(3000, (2_000, 22_000), 9, changed):
            name = "quillmar/c%04d/Class%04d.class" % (i // 100, i)
            old.writestr(entry(name), oldBytes)
            new.writestr(entry(name), newBytes)


def main(argv):
    shape, oldPath, newPath = argv[1], argv[2], argv[3]
    if shape == "many":
        writeMany(oldPath, newPath)
    elif shape == "big":
        writeBig(oldPath, newPath, int(argv[4]) if len(argv) > 4 else 1024)
    elif shape == "client":
        writeClient(oldPath, newPath)
    else:
        sys.exit("unknown shape " + shape)


if __name__ == "__main__":
    main(sys.argv)
