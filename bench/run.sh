#!/usr/bin/env bash
# Times hvscan and the copy thread against the established tools, side by side in one run,
# each as a whole process under /usr/bin/time -v (wall time and peak memory). Never run by
# the test command.
#
#   bench/run.sh [--images] [IMAGE_DIR]
#
# --images only makes the images (the slow part, done once) and times nothing.
# IMAGE_DIR (default: BUILD/images) keeps the benchmark images between runs; each is made
# once. Environment:
#   BUILD=DIR     build folder (default: build-bench beside this folder), configured Release
#   RUNS=N        timings per command, the median is kept (default 3)
#   ONLY="a b"    only these rows: ntfs fat raw log search image clone save tree badsectors
#   BAD_DELAY_MS=N  the error time of each read that meets a bad sector (default 20)
#   README=0      leave bench/README.md alone (default: its figures block is rewritten)
#   BEFORE=FILE   an hvscan of another revision, timed beside this one's in the save row
# The figures go to IMAGE_DIR/results.md and into the block between the figures markers of
# bench/README.md. Needs root (FUSE mount for ntfs-3g, apt-get for missing tools).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-$SRC/build-bench}
IMAGES_ONLY=0
if [ "${1:-}" = --images ]; then
  IMAGES_ONLY=1
  shift
fi
IMG=${1:-$BUILD/images}
RUNS=${RUNS:-3}
ONLY=${ONLY:-ntfs fat raw log search image clone save tree badsectors}
export PATH=$PATH:/sbin:/usr/sbin
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export MTOOLS_SKIP_CHECK=1

mkdir -p "$IMG"
IMG=$(cd "$IMG" && pwd)
WORK=$(mktemp -d "$IMG/.work.XXXXXX")
MNT=$(mktemp -d)
FAILING_MNT=$WORK/failing.mnt
CLONE_LOOP=
cleanup() {
  local m
  if [ -n "$CLONE_LOOP" ]; then losetup -d "$CLONE_LOOP" || true; fi
  for m in "$MNT" "$FAILING_MNT"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" || umount -l "$m"; fi
  done
  rmdir "$MNT" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

log() { printf '[bench %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

# --- tools ------------------------------------------------------------------------------
# command:package pairs; missing packages are installed with apt-get.
need_packages() {
  local missing=() pair pairs=()
  # PhotoRec and TestDisk only for the rows that run them.
  case " $ONLY " in *" raw "* | *" search "*) pairs=(photorec:testdisk testdisk:testdisk) ;; esac
  for pair in "${pairs[@]}" /usr/bin/time:time fls:sleuthkit tsk_recover:sleuthkit \
    ntfs-3g:ntfs-3g mkntfs:ntfs-3g ntfscp:ntfs-3g mcopy:mtools mkfs.fat:dosfstools sfdisk:fdisk \
    mkfs.exfat:exfatprogs python3:python3 cmake:cmake ninja:ninja-build; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair##*:}")
  done
  [ ${#missing[@]} -eq 0 ] && return
  missing=($(printf '%s\n' "${missing[@]}" | sort -u))
  log "installing ${missing[*]}"
  apt-get install -y "${missing[@]}" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y "${missing[@]}" >/dev/null; }
}

build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DHALVORINE_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  log "building hvscan and the bench helpers in $BUILD"
  cmake --build "$BUILD" --target hvscan bench_image bench_raw bench_save bench_search bench_tree headers_cfg >/dev/null
  # The failing disk of the tests, where libfuse3 is installed.
  cmake --build "$BUILD" --target badsectorfs >/dev/null 2>&1 || true
  BADSECTORFS=$BUILD/tests/badsectorfs
  HVSCAN=$BUILD/tools/hvscan/hvscan
  BENCH=$BUILD/bench
  # headers.cfg lies beside the program; the RAW search reads it from the current folder.
  APPDIR=$BUILD/app
}

# --- images -----------------------------------------------------------------------------
# Each image NAME is made once; NAME.done holds the recipe version, so that a changed
# recipe makes the image again.
made() { [ -f "$IMG/$1.img" ] && [ -f "$IMG/$1.done" ] && [ "$(cat "$IMG/$1.done")" = "$2" ]; }
done_image() { echo "$2" > "$IMG/$1.done"; }

mount_ntfs() { ntfs-3g -o big_writes "$1" "$MNT"; }
umount_ntfs() { sync; umount "$MNT"; }

# fill_tree ROOT SEED SPEC...: makes files below ROOT with reproducible random content, in
# parallel writers. SPEC is DIRPATTERN:DIRS:FILEPATTERN:FILES:MINSIZE:MAXSIZE.
fill_tree() {
  python3 - "$@" <<'PY'
import os, random, sys
from multiprocessing import Pool
root, seed, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
jobs = []
for n, spec in enumerate(specs):
    dpat, dirs, fpat, files, lo, hi = spec.split(':')
    for d in range(int(dirs)):
        jobs.append((n, dpat % d if '%' in dpat else dpat, fpat, int(files), int(lo), int(hi)))
def work(job):
    n, dname, fpat, files, lo, hi = job
    rng = random.Random(f"{seed}:{n}:{dname}")
    path = os.path.join(root, dname)
    os.makedirs(path, exist_ok=True)
    for i in range(files):
        with open(os.path.join(path, fpat % i), 'wb') as f:
            f.write(rng.randbytes(rng.randint(lo, hi)))
    return files
with Pool(4) as pool:
    print(sum(pool.map(work, jobs, chunksize=1)))
PY
}

# ntfs100k.img: 100,000 files through ntfs-3g: 90 folders of 1,000 small files, a folder
# save10k of 10,000 files of 2 to 40 KiB, then 1,000 of the small files deleted.
make_ntfs100k() {
  local v=2
  made ntfs100k $v && return
  log "making ntfs100k.img (100,000 files through ntfs-3g)"
  rm -f "$IMG/ntfs100k.img"
  truncate -s 3G "$IMG/ntfs100k.img"
  mkntfs -F -Q -q -c 4096 "$IMG/ntfs100k.img" >/dev/null 2>&1
  mount_ntfs "$IMG/ntfs100k.img"
  fill_tree "$MNT" ntfs100k 'dir%02d:90:file_%05d.txt:1000:0:3000' 'save10k:1:doc_%05d.bin:10000:2048:40960' >/dev/null
  python3 - "$MNT" <<'PY'
import os, sys
for d in range(90):
    for i in range(0, 1000, 90):
        os.remove(os.path.join(sys.argv[1], 'dir%02d' % d, 'file_%05d.txt' % i))
PY
  umount_ntfs
  done_image ntfs100k $v
}

# save10k.img: a volume of 10,000 files of 2 to 40 KiB in 10 folders, through ntfs-3g: what
# both tools save whole.
make_save10k() {
  local v=1
  made save10k $v && return
  log "making save10k.img (10,000 files through ntfs-3g)"
  rm -f "$IMG/save10k.img"
  truncate -s 1G "$IMG/save10k.img"
  mkntfs -F -Q -q -c 4096 "$IMG/save10k.img" >/dev/null 2>&1
  mount_ntfs "$IMG/save10k.img"
  fill_tree "$MNT" save10k 'folder%d:10:doc_%05d.bin:1000:2048:40960' >/dev/null
  umount_ntfs
  done_image save10k $v
}

# ntfs1m.img: 1,000,000 files through ntfs-3g (1,000 folders of 1,000 files of 0 to 200
# bytes, resident in their records): the tree whose peak memory is measured.
make_ntfs1m() {
  local v=1
  made ntfs1m $v && return
  log "making ntfs1m.img (1,000,000 files through ntfs-3g; this takes a while)"
  rm -f "$IMG/ntfs1m.img"
  truncate -s 6G "$IMG/ntfs1m.img"
  mkntfs -F -Q -q -c 4096 "$IMG/ntfs1m.img" >/dev/null 2>&1
  mount_ntfs "$IMG/ntfs1m.img"
  fill_tree "$MNT" ntfs1m 'folder_%03d:1000:entry_%04d.dat:1000:0:200' >/dev/null
  umount_ntfs
  done_image ntfs1m $v
}

# fat100k.img: 100,000 files through mtools: a tree made on disk first and copied in with one
# recursive mcopy (mcopy per file would start mtools 100,000 times). 99 folders of 1,000
# short (8.3) names and one folder of 1,000 long names, files of 0 to 4 KiB.
make_fat100k() {
  local v=2
  made fat100k $v && return
  log "making fat100k.img (100,000 files through mtools)"
  local tree=$WORK/fat-tree
  rm -rf "$tree" "$IMG/fat100k.img"
  mkdir -p "$tree"
  fill_tree "$tree" fat100k 'D%03d:99:F%07d.TXT:1000:0:4096' 'Long file names:1:%05d a rather long file name.txt:1000:0:4096' >/dev/null
  truncate -s 1G "$IMG/fat100k.img"
  mkfs.fat -F 32 -s 8 -n BENCH "$IMG/fat100k.img" >/dev/null
  mcopy -s -Q -i "$IMG/fat100k.img" "$tree"/* ::/
  rm -rf "$tree"
  done_image fat100k $v
}

# carve.img: 2 GiB of 1 MiB blocks: zeros, random bytes, and every eighth block a file with
# a known header at a known sector (listed in carve.known: sector, extension, bytes).
make_carve() {
  local v=2
  made carve $v && return
  log "making carve.img (2 GiB, files with known headers among random and zero data)"
  rm -f "$IMG/carve.img"
  python3 - "$IMG/carve.img" "$IMG/carve.known" <<'PY'
import gzip, io, random, struct, sys, zipfile, zlib
rng = random.Random('carve')
MIB = 1 << 20
def png(n):
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    w = 256
    h = max(1, n // (w * 3))
    raw = b''.join(b'\0' + rng.randbytes(w * 3) for _ in range(h))
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 1)) + chunk(b'IEND', b'')
def jpg(n):
    return b'\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00' + rng.randbytes(n) + b'\xff\xd9'
def gif(n):
    return b'GIF89a' + struct.pack('<HH', 64, 64) + b'\x80\x00\x00' + rng.randbytes(n) + b'\x3b'
def pdf(n):
    body = b''.join(b'%d 0 obj\n<< /Length 40 >>\nstream\n%s\nendstream\nendobj\n' % (i, rng.randbytes(20).hex().encode()) for i in range(1, n // 100))
    return b'%PDF-1.4\n' + body + b'trailer\n<< /Root 1 0 R >>\n%%EOF\n'
def zipf(n):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_STORED) as z:
        for i in range(4):
            z.writestr('part%d.bin' % i, rng.randbytes(n // 4))
    return b.getvalue()
def gz(n):
    return gzip.compress(rng.randbytes(n), 1)
kinds = [('png', png), ('jpg', jpg), ('gif', gif), ('pdf', pdf), ('zip', zipf), ('gz', gz)]
with open(sys.argv[1], 'wb') as out, open(sys.argv[2], 'w') as known:
    for block in range(2048):
        kind = block % 8
        if kind == 0:
            ext, make = kinds[(block // 8) % len(kinds)]
            data = make(rng.randint(16 << 10, 600 << 10))[: MIB - 64 * 512]
            sector = rng.randint(0, 63)
            out.seek(block * MIB + sector * 512)
            out.write(data)
            known.write('%d\t%s\t%d\n' % (block * 2048 + sector, ext, len(data)))
        elif kind in (1, 2, 3, 4):
            out.seek(block * MIB)
            out.write(rng.randbytes(MIB))
    out.truncate(2048 * MIB)
PY
  done_image carve $v
}

# lostdisk.img: 2 GiB disk partitioned by sfdisk (FAT32, NTFS, and in the extended partition
# FAT16, exFAT and NTFS), each volume made by its tool and given a few files, then the MBR
# and every EBR zeroed: only the volumes are left to find.
make_lostdisk() {
  local v=2
  made lostdisk $v && return
  log "making lostdisk.img (2 GiB, partition table wiped)"
  local disk=$IMG/lostdisk.img part=$WORK/part.img files=$WORK/files
  rm -f "$disk"
  truncate -s 2G "$disk"
  sfdisk -q "$disk" >/dev/null <<'TABLE'
label: dos
unit: sectors
start=2048, size=524288, type=c
start=526336, size=1048576, type=7
start=1574912, size=2537472, type=5
start=1576960, size=262144, type=6
start=1841152, size=524288, type=7
start=2367488, size=1048576, type=7
TABLE
  rm -rf "$files"
  fill_tree "$files" lostdisk 'docs:1:report_%03d.txt:40:100:20000' 'photos:1:IMG_%04d.JPG:20:50000:400000' >/dev/null
  # put START SECTORS: writes the volume in $part into the disk at START.
  put() { dd if="$part" of="$disk" bs=1M seek=$(($1 * 512)) oflag=seek_bytes conv=notrunc,sparse status=none; rm -f "$part"; }
  fatvol() { # START SECTORS BITS
    rm -f "$part"
    truncate -s $(($2 * 512)) "$part"
    mkfs.fat -F "$3" -h "$1" -n "LOST$3" "$part" >/dev/null
    mcopy -s -Q -i "$part" "$files"/* ::/
    put "$1"
  }
  ntfsvol() { # START SECTORS
    rm -f "$part"
    truncate -s $(($2 * 512)) "$part"
    mkntfs -F -Q -q -c 4096 -p "$1" -H 255 -S 63 "$part" >/dev/null 2>&1
    local f
    for f in "$files"/docs/* "$files"/photos/*; do ntfscp -q "$part" "$f" "$(basename "$f")"; done
    put "$1"
  }
  fatvol 2048 524288 32
  ntfsvol 526336 1048576
  fatvol 1576960 262144 16
  if command -v mkfs.exfat >/dev/null; then
    rm -f "$part"
    truncate -s $((524288 * 512)) "$part"
    mkfs.exfat -L LOSTEX "$part" >/dev/null
    put 1841152
  fi
  ntfsvol 2367488 1048576
  rm -rf "$files"
  sfdisk -d "$disk" > "$IMG/lostdisk.sfdisk"
  python3 - "$disk" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    def entries(sector):
        f.seek(sector * 512)
        s = f.read(512)
        return [struct.unpack_from('<BBBBBBBBII', s, 446 + 16 * i) for i in range(4)]
    wipe = [0]
    ext = next((e[8] for e in entries(0) if e[4] in (5, 0x0f, 0x85)), None)
    at = ext
    while at:
        wipe.append(at)
        nxt = next((e[8] for e in entries(at) if e[4] in (5, 0x0f, 0x85)), None)
        at = ext + nxt if nxt else None
    for sector in wipe:
        f.seek(sector * 512)
        f.write(bytes(512))
    print('wiped sectors', wipe)
PY
  done_image lostdisk $v
}

# failing.img: a 256 MiB disk with a FAT32, an exFAT and an NTFS partition of 80 MiB, each
# holding the same 130 files (about 10 MB) in two folders, for the failing-disk row. Its bad
# sectors (failing.bad, one per line) lie in each volume: 16 in a row and 4 scattered in the
# data of two files, and the sector of a folder entry or MFT record that names a file.
make_failing() {
  local v=2
  made failing $v && return
  log "making failing.img (256 MiB disk, FAT32, exFAT and NTFS partitions with files)"
  local disk=$IMG/failing.img part=$WORK/part.img files=$WORK/files loop
  rm -f "$disk"
  truncate -s 256M "$disk"
  sfdisk -q "$disk" >/dev/null <<'TABLE'
label: dos
unit: sectors
start=2048, size=163840, type=c
start=165888, size=163840, type=7
start=329728, size=163840, type=7
TABLE
  rm -rf "$files"
  fill_tree "$files" failing 'docs:1:report_%03d.txt:100:100:20000' 'photos:1:IMG_%04d.JPG:30:50000:400000' >/dev/null
  put() { dd if="$part" of="$disk" bs=1M seek=$(($1 * 512)) oflag=seek_bytes conv=notrunc,sparse status=none; rm -f "$part"; }
  newpart() { rm -f "$part"; truncate -s $((163840 * 512)) "$part"; }
  newpart
  mkfs.fat -F 32 -s 1 -h 2048 -n FAILFAT "$part" >/dev/null
  mcopy -s -Q -i "$part" "$files"/* ::/
  put 2048
  newpart
  mkfs.exfat -L FAILEX "$part" >/dev/null
  loop=$(losetup -f --show "$part")
  mount.exfat-fuse "$loop" "$MNT" >/dev/null 2>&1
  cp -r "$files"/* "$MNT"/
  sync
  umount "$MNT"
  losetup -d "$loop"
  put 165888
  newpart
  mkntfs -F -Q -q -c 4096 -p 329728 -H 255 -S 63 "$part" >/dev/null 2>&1
  mount_ntfs "$part"
  cp -r "$files"/* "$MNT"/
  umount_ntfs
  put 329728
  python3 - "$disk" "$files" "$IMG/failing.bad" <<'PY'
import os, sys
disk, files, out = sys.argv[1:]
data = open(disk, 'rb').read()
parts = [(2048, 163840), (165888, 163840), (329728, 163840)]
def find(needle, start, end, record=False):
    at = data.find(needle, start * 512, end * 512)
    # In NTFS the entry wanted is the file's MFT record (1 KiB, starting "FILE").
    while record and at >= 0 and data[at // 1024 * 1024:at // 1024 * 1024 + 4] != b'FILE':
        at = data.find(needle, at + 1, end * 512)
    assert at >= 0, 'not found'
    return at // 512
bad = []
for first, count in parts:
    end = first + count
    big = open(os.path.join(files, 'photos', 'IMG_0007.JPG'), 'rb').read()
    at = find(big[40960:45056], first, end)
    bad += range(at, at + 16)
    other = open(os.path.join(files, 'photos', 'IMG_0012.JPG'), 'rb').read()
    at = find(other[20480:24576], first, end)
    bad += [at, at + 9, at + 23, at + 40]
    # A piece of the name that a FAT long-name entry also holds in one run.
    bad.append(find('t_050.'.encode('utf-16-le'), first, end, record=first == parts[2][0]))
open(out, 'w').write(''.join('%d\n' % s for s in bad))
PY
  rm -rf "$files"
  done_image failing $v
}

# --- timing -----------------------------------------------------------------------------
RESULTS=$WORK/results.tsv
: > "$RESULTS"

# measure KEY PREP CMD...: runs CMD $RUNS times (PREP before each run, outside the timing)
# under /usr/bin/time -v with stdout to $WORK/KEY.out (or $MEASURE_STDOUT); records the
# median wall time and the largest peak memory.
measure() {
  local key=$1 prep=$2
  shift 2
  local i walls=() peak=0 t0 t1 kb rc
  for ((i = 0; i < RUNS; i++)); do
    $prep
    t0=$EPOCHREALTIME
    rc=0
    /usr/bin/time -v -o "$WORK/$key.time" "$@" > "${MEASURE_STDOUT:-$WORK/$key.out}" 2> "$WORK/$key.err" || rc=$?
    t1=$EPOCHREALTIME
    if [ $rc -ne 0 ]; then
      log "$key failed ($rc): $(tail -3 "$WORK/$key.err" | tr '\n' ' ')"
    fi
    walls+=("$(python3 -c "print(f'{$t1 - $t0:.3f}')")")
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/$key.time")
    [ "${kb:-0}" -gt "$peak" ] && peak=$kb
  done
  local median
  median=$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p")
  printf '%s\t%s\t%s\t%s\n' "$key" "$median" "$peak" "$(printf '%s ' "${walls[@]}")" >> "$RESULTS"
  log "$key: median ${median}s (runs: ${walls[*]}), peak $((peak / 1024)) MiB"
}
noprep() { :; }
warm() { cat "$@" > /dev/null; }

# --- rows -------------------------------------------------------------------------------
row_ntfs() {
  make_ntfs100k
  warm "$IMG/ntfs100k.img"
  measure ntfs.hvscan noprep "$HVSCAN" "$IMG/ntfs100k.img" --part 0 --all
  measure ntfs.fls noprep fls -r -p "$IMG/ntfs100k.img"
  echo -e "ntfs.count\t$(grep -c '^E' "$WORK/ntfs.hvscan.out")\t$(wc -l < "$WORK/ntfs.fls.out")" >> "$RESULTS"
}

row_fat() {
  make_fat100k
  warm "$IMG/fat100k.img"
  measure fat.hvscan noprep "$HVSCAN" "$IMG/fat100k.img" --part 0 --all
  measure fat.fls noprep fls -r -p "$IMG/fat100k.img"
  echo -e "fat.count\t$(grep -c '^E' "$WORK/fat.hvscan.out")\t$(wc -l < "$WORK/fat.fls.out")" >> "$RESULTS"
}

# has_option OPT: hvscan's usage lists OPT (it prints the usage for any unknown option).
has_option() {
  local usage
  usage=$("$HVSCAN" --help 2>&1 || true)
  [[ $usage == *"$1"* ]]
}
clean_out() { rm -rf "$WORK/out"; mkdir -p "$WORK/out"; }

row_raw() {
  make_carve
  warm "$IMG/carve.img"
  if has_option --search && has_option --raw; then
    echo -e "raw.tool\thvscan --search --raw" >> "$RESULTS"
    (cd "$APPDIR" && measure raw.hvscan noprep "$HVSCAN" "$IMG/carve.img" --search --raw)
  else
    # Until hvscan runs the whole-drive search: the same search through the drive layer.
    echo -e "raw.tool\tbench_search --raw" >> "$RESULTS"
    (cd "$APPDIR" && measure raw.hvscan noprep "$BENCH/bench_search" "$IMG/carve.img" --raw)
  fi
  (cd "$APPDIR" && measure raw.core noprep "$BENCH/bench_raw" "$IMG/carve.img")
  # Every known file must start a RAW file at its sector.
  python3 - "$IMG/carve.known" "$WORK/raw.core.out" >> "$RESULTS" <<'PY'
import sys
known = {int(l.split('\t')[0]) for l in open(sys.argv[1])}
found = {int(l.split('\t')[1]) for l in open(sys.argv[2]) if l.startswith('R\t')}
print('raw.count\t%d\t%d\t%d' % (len(known), len(known & found), len(found)))
PY
  (cd "$WORK" && measure raw.photorec clean_out photorec /log /d "$WORK/out/recup" /cmd "$IMG/carve.img" search)
  echo -e "raw.photorec.files\t$(find "$WORK/out" -type f | wc -l)" >> "$RESULTS"
  cp "$WORK/photorec.log" "$IMG/carve.photorec.log" 2>/dev/null || true
  MEASURE_STDOUT=/dev/null measure raw.cat noprep cat "$IMG/carve.img"
  rm -rf "$WORK/out"
}

# The same RAW search with "Create log file" on: the log stops at its limit, so the search
# must not run much longer than with it off.
row_log() {
  make_carve
  warm "$IMG/carve.img"
  rm_log() { rm -f "$WORK/app.log"; }
  (cd "$APPDIR" && measure log.off noprep "$HVSCAN" "$IMG/carve.img" --search --raw)
  (cd "$APPDIR" && measure log.on rm_log "$HVSCAN" "$IMG/carve.img" --search --raw --log "$WORK/app.log")
  echo -e "log.size\t$(stat -c %s "$WORK/app.log")" >> "$RESULTS"
  rm_log
}

row_search() {
  make_lostdisk
  warm "$IMG/lostdisk.img"
  if has_option --search; then
    echo -e "search.tool\thvscan --search --advanced" >> "$RESULTS"
    (cd "$APPDIR" && measure search.hvscan noprep "$HVSCAN" "$IMG/lostdisk.img" --search --advanced)
  else
    echo -e "search.tool\tbench_search --advanced" >> "$RESULTS"
    (cd "$APPDIR" && measure search.hvscan noprep "$BENCH/bench_search" "$IMG/lostdisk.img" --advanced)
  fi
  # Analyse, then the deeper search, then leave without writing.
  # TestDisk appends to its log: each run starts a new one.
  new_testdisk_log() { rm -f "$WORK/testdisk.log"; }
  (cd "$WORK" && measure search.testdisk new_testdisk_log testdisk /log /cmd "$IMG/lostdisk.img" partition_i386,analyze,search)
  # Two passes in the log: the quick search of the analysis and the deeper search.
  echo -e "search.testdisk.passes\t$(grep -c 'search_part()' "$WORK/testdisk.log" 2>/dev/null || echo 0)" >> "$RESULTS"
  echo -e "search.found\t$(grep -c '^P' "$WORK/search.hvscan.out")" >> "$RESULTS"
  cp "$WORK/testdisk.log" "$IMG/lostdisk.testdisk.log" 2>/dev/null || true
}

row_image() {
  make_lostdisk
  warm "$IMG/lostdisk.img"
  # The copy goes to memory (tmpfs) where it fits: disk writes here are shared with other
  # work and vary by a factor of three from run to run; a copy to the image folder's disk,
  # against dd with the same final sync, follows as a second figure.
  local shm=/dev/shm out copy
  if has_option --image; then
    copy=("$HVSCAN" "$IMG/lostdisk.img" --image)
    echo -e "image.tool\thvscan --image" >> "$RESULTS"
  else
    copy=("$BENCH/bench_image" "$IMG/lostdisk.img")
    echo -e "image.tool\tbench_image" >> "$RESULTS"
  fi
  if [ -d "$shm" ] && [ "$(df --output=avail -k "$shm" | tail -1)" -gt $((3 * 1024 * 1024)) ]; then
    out=$(mktemp "$shm/bench-copy.XXXXXX")
    drop_copy() { rm -f "$out"; }
    measure image.copy drop_copy "${copy[@]}" "$out"
    cmp -s "$IMG/lostdisk.img" "$out" && echo -e "image.same\tyes" >> "$RESULTS" || echo -e "image.same\tNO" >> "$RESULTS"
    measure image.dd drop_copy dd if="$IMG/lostdisk.img" of="$out" bs=1M
    rm -f "$out"
  fi
  out=$WORK/copy.img
  drop_copy() { rm -f "$out"; sync; }
  measure image.disk.copy drop_copy "${copy[@]}" "$out"
  measure image.disk.dd_sync drop_copy dd if="$IMG/lostdisk.img" of="$out" bs=1M conv=fdatasync
  rm -f "$out"
}

# A clone onto a block device: a loop device over a file on the image folder's disk. The copy
# thread writes a device past the page cache, 64 KiB at a time, so that a sector the device
# refuses is known with its write; dd through the cache with one final sync, and dd past the
# cache in the same steps, beside it.
row_clone() {
  make_lostdisk
  warm "$IMG/lostdisk.img"
  local dest=$WORK/clone.dest
  truncate -s "$(stat -c %s "$IMG/lostdisk.img")" "$dest"
  CLONE_LOOP=$(losetup --find --show "$dest")
  measure clone.copy noprep "$HVSCAN" "$IMG/lostdisk.img" --clone "$CLONE_LOOP"
  cmp -s "$IMG/lostdisk.img" "$CLONE_LOOP" && echo -e "clone.same\tyes" >> "$RESULTS" || echo -e "clone.same\tNO" >> "$RESULTS"
  measure clone.dd_sync noprep dd if="$IMG/lostdisk.img" of="$CLONE_LOOP" bs=1M conv=fdatasync
  measure clone.dd_direct noprep dd if="$IMG/lostdisk.img" of="$CLONE_LOOP" bs=64k oflag=direct conv=fdatasync
  losetup -d "$CLONE_LOOP"
  CLONE_LOOP=
  rm -f "$dest"
}

row_save() {
  make_save10k
  make_ntfs100k
  warm "$IMG/save10k.img" "$IMG/ntfs100k.img"
  # Each tool writes into a folder of its own, emptied before each of its runs.
  save_into() { rm -rf "$WORK/out/$1"; mkdir -p "$WORK/out"; sync; }
  prep_hv() { save_into hv; }
  prep_hs() { save_into hs; }
  prep_tsk() { save_into tsk; }
  count() { echo -e "$1\t$(find "$2" -type f | wc -l)\t$(du -sb "$2" | cut -f1)" >> "$RESULTS"; }
  # A save counts a file as saved once the disk said it kept it (a syncfs of the folder's file
  # system every few thousand files and at the end); tsk_recover leaves its files to the page
  # cache, so it is timed with a syncfs of its folder after it (sync -f), as dd is with its sync.
  local tsk_synced='tsk_recover "$@" && sync -f "${@: -1}"'
  # The whole volume of 10,000 files, by both.
  measure save.hvscan prep_hv "$HVSCAN" "$IMG/save10k.img" --part 0 --save "$WORK/out/hv"
  count save.hvscan.files "$WORK/out/hv"
  measure save.bench_save prep_hs "$BENCH/bench_save" "$IMG/save10k.img" 0 "$WORK/out/hs"
  count save.bench_save.files "$WORK/out/hs"
  measure save.tsk prep_tsk bash -c "$tsk_synced" tsk -a "$IMG/save10k.img" "$WORK/out/tsk"
  count save.tsk.files "$WORK/out/tsk"
  diff -rq "$WORK/out/hs" "$WORK/out/tsk" >/dev/null && echo -e "save.same\tyes" >> "$RESULTS" || echo -e "save.same\tNO" >> "$RESULTS"
  # A folder of 10,000 files inside the volume of 100,000: hvscan scans the whole volume first.
  local inode
  inode=$(fls "$IMG/ntfs100k.img" | awk -F'\t' '$2 == "save10k" { split($1, a, " "); sub(/-.*/, "", a[2]); print a[2] }')
  measure save100k.hvscan prep_hv "$HVSCAN" "$IMG/ntfs100k.img" --part 0 --save "$WORK/out/hv" --path save10k
  count save100k.hvscan.files "$WORK/out/hv"
  measure save100k.tsk prep_tsk bash -c "$tsk_synced" tsk -e -d "$inode" "$IMG/ntfs100k.img" "$WORK/out/tsk"
  count save100k.tsk.files "$WORK/out/tsk"
  # The whole volume of 100,000 files into a folder on the disk, and, given BEFORE, the same
  # by an hvscan of another revision, taken in turn with this one's.
  prep_before() { save_into before; }
  measure saveall.hvscan prep_hv "$HVSCAN" "$IMG/ntfs100k.img" --part 0 --save "$WORK/out/hv"
  count saveall.hvscan.files "$WORK/out/hv"
  if [ -n "${BEFORE:-}" ]; then
    measure saveall.before prep_before "$BEFORE" "$IMG/ntfs100k.img" --part 0 --save "$WORK/out/before"
    count saveall.before.files "$WORK/out/before"
    MEASURE_STDOUT=/dev/null measure saveall.before_sync prep_before bash -c '"$0" "$@" && sync -f "${@: -1}"' \
      "$BEFORE" "$IMG/ntfs100k.img" --part 0 --save "$WORK/out/before"
  fi
  measure saveall.tsk prep_tsk bash -c "$tsk_synced" tsk -a "$IMG/ntfs100k.img" "$WORK/out/tsk"
  count saveall.tsk.files "$WORK/out/tsk"
  rm -rf "$WORK/out"
}

row_tree() {
  make_ntfs1m
  warm "$IMG/ntfs1m.img"
  measure tree.bench_tree noprep "$BENCH/bench_tree" "$IMG/ntfs1m.img" 0
  echo -e "tree.count\t$(cut -f2,3 "$WORK/tree.bench_tree.out")" >> "$RESULTS"
  measure tree.hvscan noprep "$HVSCAN" "$IMG/ntfs1m.img" --part 0 --all
}

# The failing-disk table: failing.img through badsectorfs, read as the image file and through
# a loop device over it, its reads failing whole requests (--fail=whole) or whole pages through
# the page cache (--cached), each read that meets a bad sector taking BAD_DELAY_MS (default 5).
# For the search, a simple scan, an advanced scan and a save of each volume, a Disk Image and a
# Drive Clone (one run each: the counts do not vary): the readable sectors lost (sectors the
# reader found unreadable that are not bad, from the log; for the copies, sectors that differ
# from the disk other than the bad ones) and the requests that reached the disk for each bad
# sector met (badsectorfs' own count).
row_badsectors() {
  make_failing
  if [ ! -x "$BADSECTORFS" ] || [ ! -e /dev/fuse ]; then
    log "badsectorfs or /dev/fuse missing: failing-disk row skipped"
    return
  fi
  local delay=${BAD_DELAY_MS:-5} bad=$IMG/failing.bad i mode source dev part loop=""
  local disk=$FAILING_MNT/disk.img stats=$FAILING_MNT/stats out=$WORK/failing.out logfile=$WORK/failing.log
  echo -e "bad.setup\t$(wc -l < "$bad")\t$delay" >> "$RESULTS"
  mkdir -p "$FAILING_MNT"
  reset() { echo 0 > "$stats"; rm -rf "$out" "$logfile"; }
  # counts KEY [COPY]: the requests per bad sector since the reset, and the readable sectors
  # lost: in the log, or in COPY against the disk.
  counts() {
    python3 - "$1" "$stats" "$bad" "$logfile" "$IMG/failing.img" "${2:-}" >> "$RESULTS" <<'PY'
import os, re, sys
key, stats, badfile, logfile, image, copy = sys.argv[1:]
bad = {int(l) for l in open(badfile) if l.strip()}
hits = [int(f[1]) + int(f[2]) for f in (l.split() for l in open(stats)) if len(f) == 4]
met = [n for n in hits if n > 0]
lost = 0
if copy:
    with open(image, 'rb') as a, open(copy, 'rb') as b:
        sector = 0
        while True:
            x, y = a.read(1 << 20), b.read(1 << 20)
            if not x and not y:
                break
            if x != y:
                for i in range(0, max(len(x), len(y)), 512):
                    if x[i:i + 512] != y[i:i + 512] and sector + i // 512 not in bad:
                        lost += 1
            sector += len(x) // 512
elif os.path.exists(logfile):
    text = open(logfile, 'rb').read().decode('latin-1')
    lost = len({int(n) for n in re.findall(r'SECTOR (\d+) UNREADABLE', text)} - bad)
print('%s.bad\t%d\t%d\t%.2f\t%d' % (key, lost, max(met, default=0), sum(met) / len(met) if met else 0, len(met)))
PY
  }
  local RUNS=1
  for mode in whole cached; do
    if [ $mode = whole ]; then
      "$BADSECTORFS" --image="$IMG/failing.img" --sectors="$bad" --delay-ms="$delay" --fail=whole "$FAILING_MNT" -f -s &
    else
      "$BADSECTORFS" --image="$IMG/failing.img" --sectors="$bad" --delay-ms="$delay" --cached "$FAILING_MNT" -f -s &
    fi
    for ((i = 0; i < 100; i++)); do
      mountpoint -q "$FAILING_MNT" && break
      sleep 0.1
    done
    mountpoint -q "$FAILING_MNT" || { log "badsectorfs did not mount: failing-disk row skipped"; return; }
    for source in file loop; do
      dev=$disk
      if [ $source = loop ]; then
        loop=$(losetup -f --show --read-only "$disk") || { log "no loop device: its rows skipped"; continue; }
        dev=$loop
      fi
      local k=$mode.$source
      measure bad.search.$k reset "$HVSCAN" "$dev" --search --log "$logfile"
      counts bad.search.$k
      for part in 0 1 2; do
        measure bad.scan$part.$k reset "$HVSCAN" "$dev" --part $part --log "$logfile"
        counts bad.scan$part.$k
        measure bad.adv$part.$k reset "$HVSCAN" "$dev" --part $part --advanced --log "$logfile"
        counts bad.adv$part.$k
        measure bad.save$part.$k reset "$HVSCAN" "$dev" --part $part --save "$out" --log "$logfile"
        counts bad.save$part.$k
      done
      measure bad.image.$k reset "$HVSCAN" "$dev" --image "$out"
      counts bad.image.$k "$out"
      # The clone's destination: an image file standing for a drive of the same size.
      clone_dest() { reset; truncate -s "$(stat -c %s "$IMG/failing.img")" "$out"; }
      measure bad.clone.$k clone_dest "$HVSCAN" "$dev" --clone "$out"
      counts bad.clone.$k "$out"
      rm -f "$out" "$logfile"
      if [ -n "$loop" ]; then
        losetup -d "$loop"
        loop=""
      fi
    done
    umount "$FAILING_MNT" || umount -l "$FAILING_MNT"
    wait
  done
}

# --- report -----------------------------------------------------------------------------
machine() {
  printf -- '- CPU: %s, %s cores; memory %s; kernel %s\n' "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)" \
    "$(nproc)" "$(free -h | awk '/^Mem:/ { print $2 }')" "$(uname -r)"
  printf -- '- images on %s (%s); page cache warm (each image read once before its row)\n' \
    "$(df --output=source "$IMG" | tail -1)" "$(df --output=fstype "$IMG" | tail -1)"
}

report() {
  python3 - "$RESULTS" "$LOAD_START" "$(cut -d' ' -f1-3 /proc/loadavg)" "$RUNS" "$(date '+%Y-%m-%d %H:%M')" "$(machine)" <<'PY'
import sys
path, load0, load1, runs, when, machine = sys.argv[1:]
r = {}
for line in open(path):
    f = line.rstrip('\n').split('\t')
    r[f[0]] = f[1:]
def t(k): return float(r[k][0]) if k in r else None
def mb(k): return int(r[k][1]) * 1024 / 1e6 if k in r else None  # MB of 10^6 bytes
rows = []
def add(what, ours, theirs, ratio, goal, met, note=''):
    # met: True, False, or None for a row that has no goal
    rows.append((what, ours, theirs, ratio, goal, '' if met is None else 'met' if met else 'MISSED', note))
def cmp_time(what, a, b, goal, note='', faster=False):
    if t(a) is None or t(b) is None:
        return
    ratio = t(a) / t(b)
    add(what, '%.2f s, %.0f MB' % (t(a), mb(a)), '%.2f s, %.0f MB' % (t(b), mb(b)), '%.2f' % ratio,
        'time ratio <= %s' % goal, ratio <= goal, note)
if 'ntfs.count' in r:
    cmp_time('NTFS 100k files, simple scan: hvscan vs fls -r -p', 'ntfs.hvscan', 'ntfs.fls', 0.5,
             'listed: hvscan %s, fls %s lines' % tuple(r['ntfs.count'][:2]))
if 'fat.count' in r:
    cmp_time('FAT32 100k files, scan: hvscan vs fls -r -p', 'fat.hvscan', 'fat.fls', 0.5,
             'listed: hvscan %s, fls %s lines' % tuple(r['fat.count'][:2]))
if 'raw.hvscan' in r:
    size = 2048.0
    tool = r['raw.tool'][0]
    k = r.get('raw.count', ['?', '?', '?'])
    note = '%s; RAW files found by the search core: %s of %s known starts, %s in all; PhotoRec wrote %s files' % (
        tool, k[1], k[0], k[2], r.get('raw.photorec.files', ['?'])[0])
    if 'raw.photorec' in r:
        ratio = t('raw.photorec') / t('raw.hvscan')
        add('RAW search, 2 GiB: throughput vs PhotoRec', '%.0f MB/s (%.2f s)' % (size / t('raw.hvscan'), t('raw.hvscan')),
            '%.0f MB/s (%.2f s)' % (size / t('raw.photorec'), t('raw.photorec')), '%.1fx' % ratio, '>= 3x', ratio >= 3, note)
    if 'raw.cat' in r:
        ratio = t('raw.cat') / t('raw.hvscan')
        add('RAW search, 2 GiB: throughput vs cat', '%.0f MB/s' % (size / t('raw.hvscan')),
            '%.0f MB/s (%.2f s)' % (size / t('raw.cat'), t('raw.cat')), '%.2fx' % ratio, '>= 0.5x', ratio >= 0.5)
    if 'raw.core' in r:
        add('  RAW header test alone (bench_raw), 2 GiB', '%.0f MB/s (%.2f s)' % (size / t('raw.core'), t('raw.core')),
            '', '', 'for reference', None)
if 'log.on' in r:
    cmp_time('RAW search, 2 GiB: "Create log file" on vs off', 'log.on', 'log.off', 1.5,
             'hvscan --search --raw --log FILE; log file %.1f MB, its limit 64 MiB' % (int(r.get('log.size', ['0'])[0]) / 1e6))
if 'search.hvscan' in r:
    cmp_time('Whole-drive search, 2 GiB, wiped table: vs TestDisk analyse + deeper search', 'search.hvscan',
             'search.testdisk', 1.0, '%s, %s partitions found; TestDisk search passes in its log: %s' % (
                 r['search.tool'][0], r.get('search.found', ['?'])[0], r.get('search.testdisk.passes', ['?'])[0]))
if 'image.copy' in r:
    cmp_time('Image copy, 2 GiB, into tmpfs: copy thread vs dd bs=1M', 'image.copy', 'image.dd', 1.1,
             '%s; copy identical to the source: %s' % (r['image.tool'][0], r.get('image.same', ['?'])[0]))
if 'image.disk.copy' in r:
    cmp_time('  same, onto the disk: copy thread vs dd bs=1M conv=fdatasync', 'image.disk.copy', 'image.disk.dd_sync', 1.1,
             'the copy thread syncs its image before it reports success, hence dd with the same sync; disk shared with other work')
if 'clone.copy' in r:
    cmp_time('Clone, 2 GiB, onto a loop device over a file on the disk: copy thread vs dd bs=1M conv=fdatasync', 'clone.copy',
             'clone.dd_sync', 1.1, 'hvscan --clone; clone identical to the source: %s' % r.get('clone.same', ['?'])[0])
if 'clone.dd_direct' in r:
    cmp_time('  same: copy thread vs dd bs=64k oflag=direct', 'clone.copy', 'clone.dd_direct', 1.1,
             'the copy thread writes a device past the page cache in its 64 KiB steps, so that a refused sector is known with its write')
def files(k):
    f = r.get(k, ['?', '0'])
    return '%s files, %.0f MB' % (f[0], int(f[1]) / 1e6)
if 'save.hvscan' in r:
    cmp_time('Save a volume of 10,000 files (NTFS): hvscan --save vs tsk_recover -a + sync -f', 'save.hvscan', 'save.tsk', 1.0,
             'written: hvscan %s, tsk_recover %s; hvscan counts a file saved once the disk kept it, hence tsk_recover with a syncfs of its folder' % (
                 files('save.hvscan.files'), files('save.tsk.files')))
if 'save.bench_save' in r:
    cmp_time('  same, through the Save button\'s path (bench_save: HardDriveClass::m_saveElements_u32)', 'save.bench_save', 'save.tsk', 1.0,
             'written: %s; same bytes and names as tsk_recover: %s' % (files('save.bench_save.files'), r.get('save.same', ['?'])[0]))
if 'save100k.hvscan' in r:
    cmp_time('Save a folder of 10,000 files from the 100k volume: hvscan --save --path vs tsk_recover -e -d + sync -f', 'save100k.hvscan',
             'save100k.tsk', 1.0, 'written: hvscan %s, tsk_recover %s; hvscan scans all 100,000 records first, tsk_recover reads one folder' % (
                 files('save100k.hvscan.files'), files('save100k.tsk.files')))
if 'saveall.hvscan' in r:
    cmp_time('Save the whole 100k volume into a folder on the disk: hvscan --save vs tsk_recover -a + sync -f', 'saveall.hvscan',
             'saveall.tsk', 1.0, 'written: hvscan %s, tsk_recover %s' % (files('saveall.hvscan.files'), files('saveall.tsk.files')))
def ref_time(what, a, b, note):
    if t(a) is not None and t(b) is not None:
        add(what, '%.2f s, %.0f MB' % (t(a), mb(a)), '%.2f s, %.0f MB' % (t(b), mb(b)), '%.2f' % (t(a) / t(b)),
            'for reference', None, note)
if 'saveall.before' in r:
    ref_time('  same: hvscan vs the hvscan of BEFORE', 'saveall.hvscan', 'saveall.before',
             'BEFORE wrote %s and ended with files still in the page cache, counted as saved' % files('saveall.before.files'))
if 'saveall.before_sync' in r:
    ref_time('  same: hvscan vs the hvscan of BEFORE with a syncfs of its folder after it', 'saveall.hvscan',
             'saveall.before_sync', 'both end with every file on the disk')
if 'tree.bench_tree' in r:
    m = mb('tree.bench_tree')
    c = r.get('tree.count', ['?', '?'])
    add('Peak memory, NTFS tree of 1,000,000 files (bench_tree)', '%.0f MB (%.2f s)' % (m, t('tree.bench_tree')), '',
        '', '<= 300 MB', m <= 300, 'tree: %s folders, %s files; hvscan listing the same: %.0f MB, %.2f s' % (
            c[0], c[1], mb('tree.hvscan') or 0, t('tree.hvscan') or 0))
out = ['Measured %s, one run of bench/run.sh; each timing run %s times, median wall time, largest peak memory (MB = 10^6 bytes).' % (when, runs),
       machine,
       '- load average (1, 5, 15 min) at the start %s, at the end %s (other builds and tests ran on the machine)' % (load0, load1),
       '',
       '| benchmark | ours | theirs | ratio | goal | | notes |',
       '|---|---|---|---|---|---|---|']
out += ['| %s |' % ' | '.join(row) for row in rows]
if 'bad.setup' in r:
    n, delay = r['bad.setup']
    # The last column is for reference: the loop driver reads its file through that file's page
    # cache, so each sector read of the device is a page read of the file (its good sectors
    # fail with the bad one, and the cache asks for the page again): a disk of 4 KiB bad blocks.
    kinds = (('whole.file', 'image file, whole request'), ('cached.file', 'image file, page cache'),
             ('whole.loop', 'loop device, whole request'), ('cached.loop', 'loop device over a cached file (for reference)'))
    ops = [('search', 'search (--search)')]
    for p, fs in enumerate(('FAT32', 'exFAT', 'NTFS')):
        ops += [('scan%d' % p, '%s simple scan' % fs), ('adv%d' % p, '%s advanced scan' % fs), ('save%d' % p, '%s save (--save)' % fs)]
    ops += [('image', 'Disk Image (--image)'), ('clone', 'Drive Clone (--clone)')]
    met = total = 0
    out += ['', 'Failing disk (failing.img through badsectorfs, %s bad sectors, %s ms each): readable sectors lost / the most '
            'requests that reached the disk for one bad sector (their mean over the bad sectors met, how many were met), '
            'and the time. Goal: 0 lost, at most 2 requests.' % (n, delay), '',
            '| operation (hvscan) | %s |' % ' | '.join(k[1] for k in kinds), '|---|%s' % ('---|' * len(kinds))]
    for key, what in ops:
        cells = []
        for kind, _ in kinds:
            v = r.get('bad.%s.%s.bad' % (key, kind))
            if not v:
                cells.append('')
                continue
            lost, most, mean, hit = int(v[0]), int(v[1]), float(v[2]), int(v[3])
            good = lost == 0 and most <= 2
            if kind != 'cached.loop':
                total += 1
                met += good
            cells.append('%d / %d (%.2f, %d)%s, %.1f s' % (lost, most, mean, hit,
                                                          '' if good or kind == 'cached.loop' else ' MISSED',
                                                          t('bad.%s.%s' % (key, kind)) or 0))
        out.append('| %s | %s |' % (what, ' | '.join(cells)))
    out += ['', 'Cells that meet the goal, the reference column left out: %d of %d.' % (met, total)]
print('\n'.join(out))
PY
}

update_readme() {
  local readme=$HERE/README.md
  [ "${README:-1}" = 1 ] && [ -f "$readme" ] || return 0
  python3 - "$readme" "$IMG/results.md" <<'PY'
import sys
readme, results = sys.argv[1], sys.argv[2]
text = open(readme).read()
begin, end = '<!-- figures:begin -->', '<!-- figures:end -->'
if begin in text and end in text:
    head, rest = text.split(begin, 1)
    tail = rest.split(end, 1)[1]
    open(readme, 'w').write(head + begin + '\n' + open(results).read() + end + tail)
PY
}

need_packages
if [ $IMAGES_ONLY = 1 ]; then
  for row in $ONLY; do
    case $row in
      ntfs) make_ntfs100k ;;
      save) make_save10k; make_ntfs100k ;;
      fat) make_fat100k ;;
      raw | log) make_carve ;;
      search | image | clone) make_lostdisk ;;
      badsectors) make_failing ;;
      tree) make_ntfs1m ;;
    esac
  done
  exit 0
fi
build
LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
for row in $ONLY; do
  log "row $row"
  "row_$row"
done
report > "$IMG/results.md"
cp "$RESULTS" "$IMG/results.tsv"
update_readme
cat "$IMG/results.md"
