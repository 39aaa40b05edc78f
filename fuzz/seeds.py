#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from the test fixture images, and the sparse
image format the image targets read (see fuzz/FuzzSupport.h).

  seeds.py corpus FIXTURES OUT HEADERS_CFG   seeds of every target into OUT/<target>/
  seeds.py pack IMAGE SEED [--start N] [--options N]
  seeds.py unpack SEED IMAGE                 a sparse input back to a plain image file

A seed keeps the sectors that look like metadata (boot sectors, FATs, directories, MFT
records, partition tables) and drops file contents, which the fixtures fill with random
bytes: the engines' structures stay whole and the seeds stay small.
"""
import hashlib
import os
import struct
import sys

HEADER = 16
SECTOR = 512
MAX_SECTORS = 1 << 20
MAX_LOGGED_SECTORS = 1 << 13
# Options byte: every entry listed (read-only, hidden, system, deleted); found partition (the
# advanced search in drive_search); FAT copy / MFT mirror; RAW search.
SHOW_ALL = 0x0F
FOUND = 0x10
USE_COPY = 0x20
LOG = 0x40
RAW = 0x80
MAX_RECORDS = 1536


def looks_like_metadata(s):
    if s.count(0) == SECTOR or s.count(s[0]) == SECTOR:
        return False  # zeros are implied; a filled sector ($LogFile) carries nothing
    # Random content (the fixtures' files) has about 220 distinct bytes and hardly a zero.
    return s.count(0) >= 16 or len(set(s)) < 190


def pack_sectors(records, sectors, start=0, options=SHOW_ALL):
    out = bytearray(HEADER)
    out[0] = options
    struct.pack_into('<II', out, 4, min(sectors, MAX_SECTORS), start)
    for number, data in records:
        out += struct.pack('<I', number) + data
    return bytes(out)


def image_records(path, keep=looks_like_metadata, limit=MAX_RECORDS, near=None):
    """(sector, bytes) of the kept sectors, lowest first; `near` limits them to ranges."""
    records = []
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        number = 0
        while True:
            s = f.read(SECTOR)
            if len(s) < SECTOR:
                break
            if (near is None or any(a <= number < b for a, b in near)) and keep(s):
                records.append((number, s))
                if len(records) >= limit:
                    break
            number += 1
    return records, size // SECTOR


def pack(image, seed, start=0, options=SHOW_ALL, near=None):
    records, sectors = image_records(image, near=near)
    with open(seed, 'wb') as f:
        f.write(pack_sectors(records, sectors, start, options))


def unpack(seed, image):
    data = open(seed, 'rb').read()
    data += bytes(max(0, HEADER - len(data)))
    declared = struct.unpack_from('<I', data, 4)[0]
    limit = MAX_LOGGED_SECTORS if data[0] & LOG else MAX_SECTORS
    body = data[HEADER:]
    if len(body) % (SECTOR + 4) >= 4:
        body += bytes(SECTOR + 4 - len(body) % (SECTOR + 4))
    sectors = {}
    for at in range(0, len(body) - (SECTOR + 4) + 1, SECTOR + 4):
        n = struct.unpack_from('<I', body, at)[0]
        if n < limit and (declared == 0 or n < declared):
            sectors[n] = body[at + 4:at + 4 + SECTOR]
    total = min(declared or (max(sectors) + 1 if sectors else 1), limit)
    with open(image, 'wb') as f:
        f.truncate(total * SECTOR)
        for n, s in sectors.items():
            f.seek(n * SECTOR)
            f.write(s)


def ntfs_geometry(boot):
    code = boot[13]
    spc = code if code <= 128 else 1 << (256 - code)
    cluster = spc * SECTOR
    raw = struct.unpack_from('<b', boot, 64)[0]
    record = raw * cluster if raw > 0 else 1 << -raw
    return spc, struct.unpack_from('<Q', boot, 48)[0], record


def mft_records(image, count=96):
    """The first `count` in-use-or-not FILE records of an image's MFT."""
    with open(image, 'rb') as f:
        boot = f.read(SECTOR)
        if boot[3:11] != b'NTFS    ':
            return []
        spc, mft, size = ntfs_geometry(boot)
        f.seek(mft * spc * SECTOR)
        out = []
        for _ in range(count):
            r = f.read(size)
            if len(r) < size:
                break
            if r[:4] == b'FILE':
                out.append(r)
        return out


def run_lists(record):
    """Run lists of the non-resident attributes of a record (no fix-up needed for the walk
    in practice: headers lie before the first stride end)."""
    out = []
    at = struct.unpack_from('<H', record, 20)[0]
    while at + 16 <= len(record):
        kind, length = struct.unpack_from('<II', record, at)
        if kind == 0xFFFFFFFF or length < 16 or at + length > len(record):
            break
        if record[at + 8]:
            runs = struct.unpack_from('<H', record, at + 32)[0]
            if runs < length:
                out.append(record[at + runs:at + length])
        at += length
    return out


def lznt1_compress(data):
    """A plain LZNT1 encoder (greedy, short window search) for decoder seeds."""
    out = bytearray()
    for c in range(0, len(data), 4096):
        chunk = data[c:c + 4096]
        body = bytearray()
        pos = 0
        while pos < len(chunk):
            flags, group = 0, bytearray()
            for bit in range(8):
                if pos >= len(chunk):
                    break
                # Offset and length bits of a back reference depend on the position.
                offbits = max(4, (pos - 1).bit_length()) if pos > 1 else 4
                maxlen = (1 << (16 - offbits)) + 2
                best_len, best_off = 0, 0
                for off in range(1, min(pos, 1 << offbits, 64) + 1):
                    n = 0
                    while n < maxlen and pos + n < len(chunk) and chunk[pos + n - off] == chunk[pos + n]:
                        n += 1
                    if n > best_len:
                        best_len, best_off = n, off
                if best_len >= 3:
                    flags |= 1 << bit
                    token = ((best_off - 1) << (16 - offbits)) | (best_len - 3)
                    group += struct.pack('<H', token)
                    pos += best_len
                else:
                    group.append(chunk[pos])
                    pos += 1
            body.append(flags)
            body += group
        if len(body) >= len(chunk):
            out += struct.pack('<H', 0x3000 | (len(chunk) - 1)) + chunk
        else:
            out += struct.pack('<H', 0xB000 | (len(body) - 1)) + body
    return bytes(out)


def boot_ranges(image, span=160):
    """Ranges after every sector that ends in 55 AA: tables, boot sectors, FAT starts."""
    ranges = []
    with open(image, 'rb') as f:
        n = 0
        while True:
            s = f.read(SECTOR)
            if len(s) < SECTOR:
                break
            if s[510:512] == b'\x55\xaa':
                ranges.append((n, n + span))
            n += 1
    return ranges


def write(out, target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def images(fixtures, family):
    d = os.path.join(fixtures, family)
    if not os.path.isdir(d):
        return []
    return sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith('.img'))


def mft_sector(image):
    """Sector of the first record named $MFT (a found partition's start)."""
    name = '$MFT'.encode('utf-16-le')
    with open(image, 'rb') as f:
        n = 0
        while True:
            s = f.read(SECTOR)
            if len(s) < SECTOR:
                return None
            if s[:4] == b'FILE' and name in s:
                return n
            n += 1


def corpus(fixtures, out, headers_cfg):
    def image_seeds(targets, image, **kw):
        records, sectors = image_records(image, near=kw.pop('near', None))
        data = pack_sectors(records, sectors, **kw)
        for t in targets:
            write(out, t, os.path.basename(image) + kw_suffix(kw), data)

    def kw_suffix(kw):
        return ''.join('.%s%d' % (k[0], v) for k, v in sorted(kw.items()))

    fat = ('fat_scan', 'fat_advanced')
    exfat = ('exfat_scan', 'exfat_advanced')
    ntfs = ('ntfs_scan', 'ntfs_advanced')
    for img in images(fixtures, 'fat'):
        image_seeds(fat, img)
    for img in images(fixtures, 'exfat'):
        image_seeds(exfat, img)
    # The advanced scans with the RAW search on, one volume of each kind.
    for family, target, name in (('fat', 'fat_advanced', 'fat16.img'), ('exfat', 'exfat_advanced', 'c4k.img'),
                                 ('ntfs', 'ntfs_advanced', 'c4k.img')):
        img = os.path.join(fixtures, family, name)
        if os.path.exists(img):
            image_seeds((target,), img, options=SHOW_ALL | RAW)
    for img in images(fixtures, 'ntfs'):
        start = mft_sector(img) if os.path.basename(img).startswith('found') else None
        if start is None:
            image_seeds(ntfs, img)
            image_seeds(ntfs, img, options=SHOW_ALL | USE_COPY)
        else:
            image_seeds(ntfs, img, start=start, options=SHOW_ALL | FOUND)
    for img in images(fixtures, 'disk'):
        image_seeds(('partition_table',), img, near=boot_ranges(img))
        image_seeds(('drive_search',), img, options=SHOW_ALL | FOUND | RAW)
    for img in images(fixtures, 'ntfs'):
        if os.path.basename(img).startswith('found'):
            image_seeds(('drive_search',), img, options=SHOW_ALL | FOUND)

    seen = set()
    for img in images(fixtures, 'ntfs'):
        for r in mft_records(img):
            h = hashlib.sha1(r).hexdigest()[:16]
            if h in seen:
                continue
            seen.add(h)
            write(out, 'ntfs_record', h, r)
            for runs in run_lists(r):
                write(out, 'ntfs_runlist', hashlib.sha1(runs).hexdigest()[:16], runs)

    texts = [b''.join(b'line %d of some compressible text\n' % i for i in range(400)),
             bytes(range(256)) * 20, b'abcabcabd' * 700, bytes(5000),
             hashlib.sha256(b'x').digest() * 40]
    for i, t in enumerate(texts):
        c = lznt1_compress(t)
        write(out, 'lznt1', 'unit%d' % i, bytes([len(t) // 4096]) + c)

    if headers_cfg and os.path.exists(headers_cfg):
        cfg = open(headers_cfg, 'rb').read()
        write(out, 'raw_headers', 'headers.cfg', cfg)
        # The first groups alone, cut where a group starts.
        cut = cfg.find(b'GROUP', cfg.find(b'GROUP', 16) + 5)
        if cut > 0:
            write(out, 'raw_headers', 'headers-head.cfg', cfg[:cut])


def main(argv):
    if len(argv) >= 4 and argv[1] == 'corpus':
        corpus(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif len(argv) >= 4 and argv[1] == 'pack':
        opts = {'start': 0, 'options': SHOW_ALL}
        rest = argv[4:]
        for i in range(0, len(rest) - 1, 2):
            opts[rest[i].lstrip('-')] = int(rest[i + 1], 0)
        pack(argv[2], argv[3], **opts)
    elif len(argv) == 4 and argv[1] == 'unpack':
        unpack(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
