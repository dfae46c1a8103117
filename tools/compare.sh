#!/usr/bin/env bash
# Compares two builds of vandic byte for byte, so that a restructuring can
# show it changed nothing and a later change can show exactly what it did.
#
#   tools/compare.sh [-v] OLD_VANDIC NEW_VANDIC [MKSAMPLE]
#
# MKSAMPLE is the mksample that writes the test card (default: the one next
# to NEW_VANDIC). In a temporary directory, removed at the end, the script
# makes inputs of every kind the tool reads: the 26-byte layout at 4, 8 and
# 24 bits (mksample), the 40-byte and longer layouts (bench/bmp40.py, a
# writer of its own below for the header sizes, bit fields, RLE4 and the
# run-length codes plain writers leave out, ImageMagick and GraphicsMagick),
# PNG of every colour type and bit depth (its own writer, ImageMagick,
# Pillow), JPEG (ImageMagick, Pillow, cjpeg, GraphicsMagick), GIF, WebP
# and PNM (ImageMagick) and broken files. Each case then runs once with OLD and once with NEW, in the same
# fresh directory (so that every name printed agrees), and compares standard
# output, standard error, the exit status and every file written.
#
# Printed: a line for each input left out because its maker is missing, a
# line for each case that differs (its command and what differed), and
# "N cases, M differ". Status 0 when none differ, 1 when some do, 2 when the
# script cannot run. -v adds the start of a diff of the first few differing
# cases' outputs.
set -euo pipefail

usage() {
  echo "usage: tools/compare.sh [-v] OLD_VANDIC NEW_VANDIC [MKSAMPLE]" >&2
  exit 2
}
verbose=0
while [ $# -gt 0 ] && [ "${1:0:1}" = - ]; do
  case $1 in
    -v) verbose=1 ;;
    *) usage ;;
  esac
  shift
done
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
abspath() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }
old=$(abspath "$1")
new=$(abspath "$2")
mksample=$(abspath "${3:-$(dirname "$2")/mksample}")
for exe in "$old" "$new" "$mksample"; do
  if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then
    echo "compare.sh: not an executable file: $exe" >&2
    exit 2
  fi
done
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

T=$(mktemp -d "${TMPDIR:-/tmp}/vandic-compare.XXXXXX")
trap 'rm -rf "$T"' EXIT
in=$T/in     # the inputs, seen from every case's directory as in/
src=$T/src   # pictures the converters start from
mkdir "$in" "$src" "$T/cases" "$T/res" "$T/w" "$T/old" "$T/new"
# Each side is called as plain "vandic" through PATH, so that argv[0] is
# the same for both.
ln -s "$old" "$T/old/vandic"
ln -s "$new" "$T/new/vandic"

skip() { printf 'skipped: %s\n' "$*"; }

# mk NAME COMMAND...: runs a maker that writes in/NAME; an input whose maker
# fails (or writes nothing) is left out with a line saying so.
mk() {
  local name=$1
  shift
  if ! "$@" >/dev/null 2>&1 || [ ! -s "$in/$name" ]; then
    rm -f "$in/$name"
    skip "$name ($(basename "$1") failed)"
  fi
}

# --- Inputs -----------------------------------------------------------------

# The 26-byte layout, from mksample: odd widths (padding), a 1×1 picture and
# one wider than the 1024 columns an output may have.
for size in 1x1 7x5 9x13 61x45 333x41 3000x7; do
  for bits in 24 8 4; do
    mk "core$bits-$size.bmp" "$mksample" -w "${size%x*}" -h "${size#*x}" -b "$bits" \
      "$in/core$bits-$size.bmp"
  done
done
mk core24-ramp-512x48.bmp "$mksample" -p ramp -w 512 -h 48 "$in/core24-ramp-512x48.bmp"
"$mksample" -w 61 -h 45 "$src/card.bmp"

# The makers found: python3 (the first that runs), a python3 with Pillow
# (the first on PATH, or Debian's), ImageMagick, GraphicsMagick, cjpeg.
py=""
pil=""
for p in $(type -ap python3) /usr/bin/python3; do
  [ -z "$py" ] && "$p" -c pass 2>/dev/null && py=$p
  if [ -z "$pil" ] && "$p" -c 'import PIL.Image' 2>/dev/null; then
    pil=$p
  fi
done
im=""
if [ -x /usr/bin/convert ] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; then
  im=/usr/bin/convert  # a convert earlier on PATH may be something else
fi
gm=""
if command -v gm >/dev/null && gm version 2>/dev/null | grep -q GraphicsMagick; then
  gm=gm
fi
cjpeg=""
if command -v cjpeg >/dev/null && cjpeg -version 2>&1 </dev/null | grep -q libjpeg; then
  cjpeg=cjpeg
fi

# The 40-byte layout as most programs write it, from the same cards.
if [ -n "$py" ] && [ -f "$repo/bench/bmp40.py" ]; then
  for size in 9x13 61x45 333x41; do
    for order in bottom-up top-down; do
      mk "win24-$order-$size.bmp" "$py" "$repo/bench/bmp40.py" "$in/core24-$size.bmp" \
        "$in/win24-$order-$size.bmp" 24 "$order"
      mk "win32-$order-$size.bmp" "$py" "$repo/bench/bmp40.py" "$in/core24-$size.bmp" \
        "$in/win32-$order-$size.bmp" 32 "$order"
    done
    mk "win-rle8-$size.bmp" "$py" "$repo/bench/bmp40.py" "$in/core8-$size.bmp" \
      "$in/win-rle8-$size.bmp" 8 rle
  done
else
  skip "40-byte bitmaps of bench/bmp40.py (no python3 or no bench/bmp40.py)"
fi

# Bitmaps of every header size, bit fields, RLE4, run-length codes with
# moves and early ends, and PNG files of every colour type, bit depth,
# interlacing and transparency, written byte by byte here (zlib is the only
# library used), so that they do not depend on any converter.
if [ -n "$py" ]; then
  "$py" - "$in" <<'PY' || skip "some inputs written by python3 (python3 failed)"
import os, struct, sys, zlib

out = sys.argv[1]


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def pix(x, y, w, h):
    """The pattern: red across, green up, blue diagonal bands, alpha in
    3-by-3 blocks that are clear, opaque or partial; colours repeat in
    3-pixel blocks so that transparent colours and runs occur."""
    bx, by = x // 3 * 3, y // 3 * 3
    r = bx * 255 // max(w - 1, 1)
    g = by * 255 // max(h - 1, 1)
    b = (bx * 29 + by * 47) % 256
    k = (x // 3 + y // 3) % 3
    a = 255 if k == 0 else 0 if k == 1 else (x * 37 + y * 11) % 256
    return r, g, b, a


def index(x, y, n):
    return (x // 3 + y * 5 + (x * y) // 7) % n


def palette(n):
    if n == 2:
        return [(20, 40, 160), (250, 170, 30)]
    return [(i * 67 % 256, i * 151 % 256, i * 29 % 256) for i in range(n)]


# ---- bitmaps ----------------------------------------------------------
def masked(c, masks):
    v = 0
    for comp, m in zip(c, masks):
        if m:
            shift = (m & -m).bit_length() - 1
            top = m >> shift
            v |= ((comp * top + 127) // 255) << shift
    return v


def line_bytes(vals, bits, masks=None):
    if bits <= 8:
        per = 8 // bits
        data = bytearray()
        for i in range(0, len(vals), per):
            byte = 0
            for j in range(per):
                v = vals[i + j] if i + j < len(vals) else 0
                byte |= v << (8 - bits * (j + 1))
            data.append(byte)
    elif bits == 24:
        data = b"".join(bytes((b, g, r)) for r, g, b, a in vals)
    else:
        fmt = "<H" if bits == 16 else "<I"
        data = b"".join(struct.pack(fmt, masked(c, masks)) for c in vals)
    data = bytes(data)
    return data + b"\0" * (-len(data) % 4)


def bmp(name, w, h, bits, hsize=40, comp=0, masks=None, topdown=False,
        clrused=0, table=None, gap=0, offset=None, pixels=None):
    if bits <= 8 and table is None:
        table = palette(clrused or 1 << bits)
    if pixels is None:
        rows = []
        for y in range(h):  # y counted from the bottom, as stored
            yy = h - 1 - y if topdown else y
            if bits <= 8:
                vals = [index(x, yy, len(table)) for x in range(w)]
            else:
                vals = [pix(x, yy, w, h) for x in range(w)]
            rows.append(line_bytes(vals, bits, masks))
        pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", hsize, w, -h if topdown else h, 1, bits, comp,
                       len(pixels), 2835, 2835, clrused, 0)
    after = b""
    if masks and hsize >= 52:
        info += struct.pack("<3I", *masks[:3])
        if hsize >= 56:
            info += struct.pack("<I", masks[3] if len(masks) > 3 else 0)
    elif masks:
        after = struct.pack("<%dI" % len(masks), *masks)
    info = info.ljust(hsize, b"\0")[:hsize] if hsize >= 16 else info[:hsize]
    tab = b"".join(bytes((b, g, r, 0)) for r, g, b in (table or []))
    start = 14 + len(info) + len(after) + len(tab) + gap
    if offset is None:
        offset = start
    head = struct.pack("<2sIHHI", b"BM", start + len(pixels), 0, 0, offset)
    save(name, head + info + after + tab + b"\x55" * gap + pixels)


def rle_line(line, bits):
    """Run-length codes of one line: runs of 3 or more equal pixels (at 4
    bits also of 4 or more alternating ones), absolute stretches between."""
    out, x, n = bytearray(), 0, len(line)

    def run_at(x):
        k = 1
        while x + k < n and k < 255 and line[x + k] == line[x]:
            k += 1
        if bits == 4 and k < 4 and x + 1 < n:
            j = 2
            while x + j < n and j < 255 and line[x + j] == line[x + j % 2]:
                j += 1
            if j >= 4:
                return j, line[x] << 4 | line[x + 1]
        return k, (line[x] << 4 | line[x]) if bits == 4 else line[x]

    while x < n:
        k, v = run_at(x)
        if k >= 3 or n - x < 3:
            out += bytes((k, v))
            x += k
            continue
        m = 3
        while x + m < n and m < 255 and run_at(x + m)[0] < 3:
            m += 1
        vals = line[x:x + m]
        if bits == 8:
            body = bytes(vals)
        else:
            body = bytes((vals[i] << 4 | (vals[i + 1] if i + 1 < m else 0))
                         for i in range(0, m, 2))
        out += bytes((0, m)) + body + b"\0" * (len(body) % 2)
        x += m
    return bytes(out) + b"\0\0"


def rle_bmp(name, w, h, bits, topdown=False):
    n = 1 << bits
    rows = [rle_line([(x // 5 + y) % n if y % 3 else index(x, y, n) for x in range(w)], bits)
            for y in range(h)]
    bmp(name, w, h, bits, comp=1 if bits == 8 else 2, topdown=topdown,
        pixels=b"".join(rows) + b"\0\1")


def rle_delta(name, bits, overrun=False):
    """A 20 by 8 picture with the codes plain writers leave out: a move
    right, a move right and up, a line ended early, the picture ended
    before its top line (those pixels are left to the reader)."""
    b = (lambda v: v << 4 | v) if bits == 4 else (lambda v: v)
    absol = bytes((0x12, 0x34, 0x50, 0)) if bits == 4 else bytes((1, 2, 3, 4, 5, 0))
    codes = (bytes((30 if overrun else 20, b(1))) + b"\0\0"
             + bytes((5, b(2), 0, 2, 3, 0, 12, b(3))) + b"\0\0"
             + bytes((4, b(4))) + b"\0\0"
             + bytes((0, 2, 2, 2, 18, b(5))) + b"\0\0"
             + bytes((0, 5)) + absol + bytes((15, b(6))) + b"\0\0"
             + b"\0\1")
    bmp(name, 20, 8, bits, comp=1 if bits == 8 else 2, pixels=codes)


W, H = 47, 35
bmp("py-bmp1.bmp", W, H, 1)
bmp("py-bmp4.bmp", W, H, 4)
bmp("py-bmp8-clrused20.bmp", W, H, 8, clrused=20)
bmp("py-bmp8-topdown.bmp", W, H, 8, topdown=True)
bmp("py-bmp8-gap.bmp", W, H, 8, gap=37)
for hs in (52, 56, 108, 124):
    bmp("py-bmp24-h%d.bmp" % hs, W, H, 24, hsize=hs)
bmp("py-bmp24-h124-topdown.bmp", W, H, 24, hsize=124, topdown=True)
bmp("py-bmp24-1100x3.bmp", 1100, 3, 24)
bmp("py-os2-h64-24.bmp", W, H, 24, hsize=64)
bmp("py-os2-h64-8.bmp", W, H, 8, hsize=64)
# Compression 0 at 16 bits: 5 bits each, no masks in the file.
bmp("py-bmp16-555.bmp", W, H, 16, pixels=b"".join(
    line_bytes([pix(x, y, W, H) for x in range(W)], 16, (0x7C00, 0x03E0, 0x001F))
    for y in range(H)))
bmp("py-bmp16-565-bf.bmp", W, H, 16, comp=3, masks=(0xF800, 0x07E0, 0x001F))
bmp("py-bmp16-466-bf.bmp", W, H, 16, comp=3, masks=(0xF000, 0x0FC0, 0x003F))
bmp("py-bmp16-4444-h56.bmp", W, H, 16, hsize=56, comp=3, masks=(0x0F00, 0x00F0, 0x000F, 0xF000))
bmp("py-bmp32-bf.bmp", W, H, 32, comp=3, masks=(0xFF0000, 0xFF00, 0xFF))
bmp("py-bmp32-bf-10bit.bmp", W, H, 32, comp=3, masks=(0x3FF00000, 0x000FFC00, 0x000003FF))
bmp("py-bmp32-abf6.bmp", W, H, 32, comp=6, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
bmp("py-bmp32-h108-alpha-topdown.bmp", W, H, 32, hsize=108, comp=3,
    masks=(0xFF00, 0xFF0000, 0xFF000000, 0xFF), topdown=True)
rle_bmp("py-rle8.bmp", W, H, 8)
rle_bmp("py-rle4.bmp", W, H, 4)
rle_bmp("py-rle4-333x7.bmp", 333, 7, 4)
rle_delta("py-rle8-delta.bmp", 8)
rle_delta("py-rle4-delta.bmp", 4)
# Inputs the tool refuses or must take with care.
rle_delta("bad-rle8-overrun.bmp", 8, overrun=True)
rle_bmp("bad-rle8-topdown.bmp", W, H, 8, topdown=True)
bmp("bad-bmp8-offset-in-table.bmp", W, H, 8, offset=54 + 512)
bmp("bad-bmp4-index-past-table.bmp", W, H, 4, clrused=3, table=palette(3),
    pixels=b"".join(line_bytes([index(x, y, 16) for x in range(W)], 4) for y in range(H)))
bmp("bad-hsize16.bmp", W, H, 24, hsize=16)
bmp("bad-hsize20.bmp", W, H, 24, hsize=20)
bmp("bad-bmp24-bf.bmp", W, H, 24, comp=3, masks=(0xFF0000, 0xFF00, 0xFF))


# ---- PNG --------------------------------------------------------------
def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, bpp, mode):
    """Each row with a filter byte: none, or (mode 'mix') the five filters
    in turn, so that the decoder undoes each of them."""
    out, prev = bytearray(), None
    for i, raw in enumerate(rows):
        f = 0 if mode == "none" else i % 5
        up = prev or bytes(len(raw))
        res = bytearray()
        for j, v in enumerate(raw):
            a = raw[j - bpp] if j >= bpp else 0
            b = up[j]
            c = up[j - bpp] if j >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
            res.append((v - pred) & 255)
        out += bytes((f,)) + res
        prev = raw
    return bytes(out)


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png(name, w, h, ct, depth, interlace=0, trns=None, plte_n=None, mode="mix",
        extra=b"", idat_size=1 << 20, empty_idat=False, ihdr_w=None, bad_crc=None, bad_zlib=False, no_idat=False):
    ch = CHANNELS[ct]
    n = plte_n or (1 << depth if ct == 3 else 0)

    def sc(v, x, y):
        return v >> (8 - depth) if depth <= 8 else v << 8 | (x * 31 + y * 17) & 255

    def samples(x, y):  # y counted from the top
        r, g, b, a = pix(x, h - 1 - y, w, h)
        lum = (r * 77 + g * 150 + b * 29) >> 8
        if ct == 3:
            return [index(x, y, n)]
        return [sc(v, x, y) for v in {0: [lum], 2: [r, g, b], 4: [lum, a], 6: [r, g, b, a]}[ct]]

    def row(xs, y):
        vals = [v for x in xs for v in samples(x, y)]
        if depth == 16:
            return b"".join(struct.pack(">H", v) for v in vals)
        if depth == 8:
            return bytes(vals)
        return line_bytes(vals, depth)[:(len(vals) * depth + 7) // 8]

    bpp = max(1, ch * depth // 8)
    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, w, dx), range(y0, h, dy)
            if len(xs) and len(ys):
                data += filtered([row(xs, y) for y in ys], bpp, mode)
    else:
        data = filtered([row(range(w), y) for y in range(h)], bpp, mode)
    z = zlib.compress(data, 9)
    if bad_zlib:
        z = z[:2] + bytes(b ^ 0x5A for b in z[2:12]) + z[12:]
    ihdr = struct.pack(">IIBBBBB", ihdr_w or w, h, depth, ct, 0, 0, interlace)
    body = chunk(b"IHDR", ihdr, 0x12345678 if bad_crc == b"IHDR" else None)
    if ct == 3:
        body += chunk(b"PLTE", b"".join(bytes(c) for c in palette(n)))
    if trns is not None:
        body += chunk(b"tRNS", trns)
    body += extra
    if not no_idat:
        for i in range(0, len(z), idat_size):
            body += chunk(b"IDAT", z[i:i + idat_size], 0 if bad_crc == b"IDAT" else None)
            if empty_idat and i == 0:
                body += chunk(b"IDAT", b"")
    save(name, b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b""))


def trns_of(ct, depth, w, h, x, y):
    """A tRNS chunk that makes the colour of pixel (x, y) transparent."""
    r, g, b, a = pix(x, h - 1 - y, w, h)
    lum = (r * 77 + g * 150 + b * 29) >> 8
    sc = (lambda v: v >> (8 - depth)) if depth <= 8 else (lambda v: v << 8 | (x * 31 + y * 17) & 255)
    vals = [lum] if ct == 0 else [r, g, b]
    return b"".join(struct.pack(">H", sc(v)) for v in vals)


for depth in (1, 2, 4, 8, 16):
    png("png-g%d.png" % depth, W, H, 0, depth)
for depth in (8, 16):
    png("png-rgb%d.png" % depth, W, H, 2, depth)
    png("png-ga%d.png" % depth, W, H, 4, depth)
    png("png-rgba%d.png" % depth, W, H, 6, depth)
for depth in (1, 2, 4, 8):
    png("png-p%d.png" % depth, W, H, 3, depth)
png("png-p4-short-palette.png", W, H, 3, 4, plte_n=5)
for depth in (2, 8, 16):
    png("png-g%d-trns.png" % depth, W, H, 0, depth, trns=trns_of(0, depth, W, H, 6, 6))
for depth in (8, 16):
    png("png-rgb%d-trns.png" % depth, W, H, 2, depth, trns=trns_of(2, depth, W, H, 6, 6))
png("png-p8-trns.png", W, H, 3, 8, trns=bytes((0, 128, 255, 64, 10)))
png("png-p2-trns.png", W, H, 3, 2, trns=bytes((255, 0)))
IW, IH = 45, 33
png("png-i-g1.png", IW, IH, 0, 1, interlace=1)
png("png-i-g16.png", IW, IH, 0, 16, interlace=1)
png("png-i-rgb8.png", IW, IH, 2, 8, interlace=1)
png("png-i-p4.png", IW, IH, 3, 4, interlace=1)
png("png-i-ga8.png", IW, IH, 4, 8, interlace=1)
png("png-i-rgba16.png", IW, IH, 6, 16, interlace=1)
png("png-i-p8-trns.png", IW, IH, 3, 8, interlace=1, trns=bytes((0, 128, 255, 64, 10)))
png("png-i-rgb8-1x1.png", 1, 1, 2, 8, interlace=1)
png("png-i-rgb8-3x2.png", 3, 2, 2, 8, interlace=1)
png("png-rgb8-1100x3.png", 1100, 3, 2, 8)
png("png-g8-3000x2.png", 3000, 2, 0, 8)
# Ancillary chunks before and between the data, a zero-length IDAT, data
# split into small IDAT chunks, no filtering.
png("png-rgb8-chunks.png", W, H, 2, 8, mode="none", idat_size=97, empty_idat=True,
    extra=chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Comment\0vandic input")
    + chunk(b"vaNd", b"private") + chunk(b"bKGD", struct.pack(">3H", 0, 0, 255)))
png("bad-png-crc-ihdr.png", W, H, 2, 8, bad_crc=b"IHDR")
png("bad-png-crc-idat.png", W, H, 2, 8, bad_crc=b"IDAT")
png("bad-png-zlib.png", W, H, 2, 8, bad_zlib=True)
png("bad-png-no-idat.png", W, H, 2, 8, no_idat=True)
png("bad-png-width70000.png", W, H, 0, 8, ihdr_w=70000)
PY
else
  skip "header-size, bit-field, RLE4 and PNG inputs written by python3 (no python3)"
fi

# ImageMagick: the 40-byte layout at 1, 4 and 8 bits, RLE8, the 124-byte
# header with bit fields (16 bits, alpha), the 26-byte layout as it writes
# it; PNG as it writes it (with its ancillary chunks); JPEG of each kind.
if [ -n "$im" ]; then
  alpha=$src/card.bmp
  [ -f "$in/png-rgba8.png" ] && alpha=$in/png-rgba8.png  # partial alpha
  mk im-bmp3-1bit.bmp "$im" "$src/card.bmp" -monochrome "BMP3:$in/im-bmp3-1bit.bmp"
  mk im-bmp3-4bit.bmp "$im" "$src/card.bmp" -colors 16 -type Palette -compress None \
    "BMP3:$in/im-bmp3-4bit.bmp"
  mk im-bmp3-8bit.bmp "$im" "$src/card.bmp" -colors 200 -type Palette -compress None \
    "BMP3:$in/im-bmp3-8bit.bmp"
  mk im-bmp3-rle8.bmp "$im" "$src/card.bmp" -colors 16 -compress RLE "BMP3:$in/im-bmp3-rle8.bmp"
  mk im-bmp3-24bit.bmp "$im" "$src/card.bmp" "BMP3:$in/im-bmp3-24bit.bmp"
  mk im-bmp2-24bit.bmp "$im" "$src/card.bmp" "BMP2:$in/im-bmp2-24bit.bmp"
  mk im-bmp-24bit-h124.bmp "$im" "$src/card.bmp" "BMP:$in/im-bmp-24bit-h124.bmp"
  mk im-bmp-32bit-alpha.bmp "$im" "$alpha" -alpha on "BMP:$in/im-bmp-32bit-alpha.bmp"
  mk im-bmp-rgb565.bmp "$im" "$src/card.bmp" -define bmp:subtype=RGB565 "BMP:$in/im-bmp-rgb565.bmp"
  mk im-bmp-rgb555.bmp "$im" "$src/card.bmp" -define bmp:subtype=RGB555 "BMP:$in/im-bmp-rgb555.bmp"
  mk im-bmp-argb1555.bmp "$im" "$alpha" -alpha on -define bmp:subtype=ARGB1555 \
    "BMP:$in/im-bmp-argb1555.bmp"
  mk im-bmp-argb4444.bmp "$im" "$alpha" -alpha on -define bmp:subtype=ARGB4444 \
    "BMP:$in/im-bmp-argb4444.bmp"
  mk im-png8.png "$im" "$src/card.bmp" "PNG8:$in/im-png8.png"
  mk im-png24.png "$im" "$src/card.bmp" "PNG24:$in/im-png24.png"
  mk im-png32.png "$im" "$alpha" "PNG32:$in/im-png32.png"
  mk im-png48.png "$im" "$src/card.bmp" "PNG48:$in/im-png48.png"
  mk im-png64.png "$im" "$alpha" "PNG64:$in/im-png64.png"
  mk im-png-grey16.png "$im" "$src/card.bmp" -colorspace Gray -depth 16 "PNG:$in/im-png-grey16.png"
  mk im-png-interlaced.png "$im" "$src/card.bmp" -interlace PNG "PNG24:$in/im-png-interlaced.png"
  mk im-jpg-420.jpg "$im" "$src/card.bmp" -sampling-factor 4:2:0 -quality 85 "$in/im-jpg-420.jpg"
  mk im-jpg-422.jpg "$im" "$src/card.bmp" -sampling-factor 4:2:2 -quality 85 "$in/im-jpg-422.jpg"
  mk im-jpg-444.jpg "$im" "$src/card.bmp" -sampling-factor 4:4:4 -quality 95 "$in/im-jpg-444.jpg"
  mk im-jpg-progressive.jpg "$im" "$src/card.bmp" -interlace JPEG "$in/im-jpg-progressive.jpg"
  mk im-jpg-grey.jpg "$im" "$src/card.bmp" -colorspace Gray "$in/im-jpg-grey.jpg"
  mk bad-im-jpg-cmyk.jpg "$im" "$src/card.bmp" -colorspace CMYK "$in/bad-im-jpg-cmyk.jpg"
  mk im-jpg-333x41.jpg "$im" "$in/core24-333x41.bmp" "$in/im-jpg-333x41.jpg"
  mk im-gif.gif "$im" "$src/card.bmp" "$in/im-gif.gif"
  mk im-gif-interlaced.gif "$im" "$alpha" -interlace GIF "$in/im-gif-interlaced.gif"
  mk im-gif-offset.gif "$im" "$src/card.bmp" -crop 30x20+7+5 "$in/im-gif-offset.gif"
  mk im-webp-lossy.webp "$im" "$src/card.bmp" -quality 80 "$in/im-webp-lossy.webp"
  mk im-webp-alpha.webp "$im" "$alpha" "$in/im-webp-alpha.webp"
  mk im-webp-lossless.webp "$im" "$alpha" -define webp:lossless=true "$in/im-webp-lossless.webp"
  mk im-ppm-plain.ppm "$im" "$src/card.bmp" -compress none "$in/im-ppm-plain.ppm"
  mk im-ppm-16.ppm "$im" "$src/card.bmp" -depth 16 "$in/im-ppm-16.ppm"
  mk im-pbm.pbm "$im" "$src/card.bmp" -monochrome "$in/im-pbm.pbm"
  mk im-pam-rgba.pam "$im" "$alpha" "PAM:$in/im-pam-rgba.pam"
else
  skip "ImageMagick inputs: BMP3 1/4/8/24 bits, RLE8, BMP2, 124-byte headers, RGB565/555," \
    "ARGB1555/4444, 32 bits with alpha, its PNG and JPEG (no /usr/bin/convert of ImageMagick)"
fi

if [ -n "$gm" ]; then
  mk gm-bmp3-24bit.bmp gm convert "$src/card.bmp" "BMP3:$in/gm-bmp3-24bit.bmp"
  mk gm-bmp-4bit.bmp gm convert "$src/card.bmp" -colors 16 "BMP:$in/gm-bmp-4bit.bmp"
  mk gm-bmp-rle8.bmp gm convert "$src/card.bmp" -colors 100 -compress RLE "BMP:$in/gm-bmp-rle8.bmp"
  mk gm-png.png gm convert "$src/card.bmp" "PNG:$in/gm-png.png"
  mk gm-jpg-progressive.jpg gm convert "$src/card.bmp" -interlace Line "$in/gm-jpg-progressive.jpg"
else
  skip "GraphicsMagick inputs: BMP3, 4 bits, RLE8, PNG, progressive JPEG (no gm)"
fi

if [ -n "$pil" ]; then
  "$pil" - "$src/card.bmp" "$in" <<'PY'
import sys
from PIL import Image
card = Image.open(sys.argv[1]).convert("RGB")
grey = card.convert("L")
rgba = card.copy()
rgba.putalpha(Image.linear_gradient("L").resize(card.size))
grey16 = Image.frombytes("I;16", grey.size, bytes(b for v in grey.getdata() for b in (v * 7 % 256, v)))


def save(name, picture, **options):
    try:
        picture.save(sys.argv[2] + "/pil-" + name, **options)
    except Exception as e:  # an older Pillow: that input is left out
        print("skipped: pil-%s (Pillow: %s)" % (name, e))


save("bmp-1bit.bmp", card.convert("1"))
save("bmp-grey.bmp", grey)
save("bmp-8bit.bmp", card.convert("P", palette=Image.ADAPTIVE, colors=50))
save("bmp-24bit.bmp", card)
save("bmp-32bit-alpha.bmp", rgba)
save("png-grey.png", grey)
save("png-grey16.png", grey16)
save("png-grey-alpha.png", rgba.convert("LA"))
save("png-p2.png", card.convert("P", palette=Image.ADAPTIVE, colors=4), bits=2)
save("png-p4.png", card.convert("P", palette=Image.ADAPTIVE, colors=16), optimize=True)
save("png-rgba.png", rgba)
save("jpg-baseline.jpg", card, quality=90)
save("jpg-progressive.jpg", card, quality=80, progressive=True)
save("jpg-444.jpg", card, quality=90, subsampling=0)
save("jpg-optimized-420.jpg", card, quality=75, subsampling=2, optimize=True)
save("jpg-grey.jpg", grey)
PY
else
  skip "Pillow inputs: BMP 1/8/24 bits, PNG grey/alpha/palette, JPEG baseline/progressive/4:4:4 (no python3 with Pillow)"
fi

if [ -n "$cjpeg" ]; then
  # cjpeg reads the 24-bit bitmap of the 40-byte layout.
  for f in win24-bottom-up-61x45.bmp im-bmp3-24bit.bmp; do
    [ -f "$in/$f" ] && [ ! -f "$src/card40.bmp" ] && cp "$in/$f" "$src/card40.bmp"
  done
  if [ -f "$src/card40.bmp" ]; then
    mk cj-jpg-arithmetic.jpg cjpeg -arithmetic -outfile "$in/cj-jpg-arithmetic.jpg" "$src/card40.bmp"
    mk cj-jpg-restart.jpg cjpeg -restart 1 -progressive -outfile "$in/cj-jpg-restart.jpg" "$src/card40.bmp"
    mk cj-jpg-440.jpg cjpeg -sample 1x2 -outfile "$in/cj-jpg-440.jpg" "$src/card40.bmp"
    mk cj-jpg-grey-progressive.jpg cjpeg -grayscale -progressive \
      -outfile "$in/cj-jpg-grey-progressive.jpg" "$src/card40.bmp"
  else
    skip "cjpeg inputs (no 40-byte bitmap to start from)"
  fi
else
  skip "cjpeg inputs: arithmetic, restart markers, 4:4:0, grey progressive (no cjpeg)"
fi

# Broken inputs, cut or patched from the good ones (where those were made).
# cut SRC LENGTH: the first LENGTH bytes of in/SRC (a negative one: all but
# that many); patch SRC NAME OFFSET BYTES: in/SRC with BYTES (printf
# escapes) written at OFFSET.
cut() {
  [ -f "$in/$1" ] || return 0
  local len=$2 size
  size=$(stat -c %s "$in/$1")
  [ "$len" = half ] && len=$((size / 2))
  [ "$len" -lt 0 ] && len=$((size + len))
  head -c "$len" "$in/$1" >"$in/bad-cut$len-$1"
}
patch() {
  [ -f "$in/$1" ] || return 0
  cp "$in/$1" "$in/$2"
  # shellcheck disable=SC2059  # the bytes are printf escapes
  printf "$4" | dd of="$in/$2" bs=1 seek="$3" conv=notrunc status=none
}
for len in 1 2 13 25 26 27 100 half -1; do cut core24-61x45.bmp "$len"; done
for len in 100 794 half; do cut core8-61x45.bmp "$len"; done  # 794: the table, no line
cut core4-61x45.bmp 50
for len in 30 54 half; do cut win24-bottom-up-61x45.bmp "$len"; done
cut win24-top-down-61x45.bmp half
cut win-rle8-61x45.bmp half
cut win-rle8-61x45.bmp -2  # no end of picture
cut py-rle4.bmp half
for len in 8 33 60 half -12; do cut png-rgb8.png "$len"; done  # -12: no IEND
cut png-i-rgb8.png half
# The JPEG files cut: ImageMagick's, else Pillow's, else cjpeg's.
for f in im-jpg-420.jpg pil-jpg-baseline.jpg cj-jpg-440.jpg; do
  if [ -f "$in/$f" ]; then
    for len in 2 3 100 half; do cut "$f" "$len"; done
    break
  fi
done
for f in im-jpg-progressive.jpg pil-jpg-progressive.jpg cj-jpg-restart.jpg; do
  if [ -f "$in/$f" ]; then
    cut "$f" half
    break
  fi
done
patch core24-61x45.bmp bad-core-height0.bmp 20 '\0\0'
patch core24-61x45.bmp bad-core-width0.bmp 18 '\0\0'
patch core24-61x45.bmp bad-core-bits1.bmp 24 '\001\0'
patch core24-61x45.bmp bad-core-bits16.bmp 24 '\020\0'
patch core24-61x45.bmp bad-magic.bmp 0 'BX'
patch win24-bottom-up-61x45.bmp bad-win-height0.bmp 22 '\0\0\0\0'
patch win24-bottom-up-61x45.bmp bad-win-width70000.bmp 18 '\160\021\001\0'
patch win24-bottom-up-61x45.bmp bad-win-height70000.bmp 22 '\160\021\001\0'
patch win24-bottom-up-61x45.bmp bad-win-height-70000.bmp 22 '\220\356\376\377'
patch win24-bottom-up-61x45.bmp bad-win-width-5.bmp 18 '\373\377\377\377'
patch win24-bottom-up-61x45.bmp bad-win-bits2.bmp 28 '\002\0'
patch win24-bottom-up-61x45.bmp bad-win-jpeg-inside.bmp 30 '\004\0\0\0'
patch win24-bottom-up-61x45.bmp bad-win-png-inside.bmp 30 '\005\0\0\0'
patch win24-bottom-up-61x45.bmp bad-win-offset-past-end.bmp 10 '\0\0\001\0'
printf 'GIF89a\001\0\001\0\200\0\0\0\0\0\377\377\377!\371\004\001\0\0\0\0,\0\0\0\0\001\0\001\0\0\002\002D\001\0;' \
  >"$in/bad-gif.gif"
printf 'II*\0\010\0\0\0\0\0' >"$in/bad-tiff.tif"
printf 'hello, not a picture\n' >"$in/bad-text.txt"
: >"$in/bad-empty.bmp"
mkdir "$in/bad-dir.bmp"
# A second input with the output name of the first, for the batch.
mkdir "$in/dup" && cp "$in/core24-61x45.bmp" "$in/dup/core24-61x45.png"

# --- Cases ------------------------------------------------------------------

# add KIND STDIN PRE ARG...: a case. KIND is "plain" (standard input
# /dev/null), "pipe" (STDIN, a name seen from the case's directory, piped
# in by cat) or "batch" (like plain, with the temporary names of a batch
# normalised). PRE is a shell command run first in the case's directory.
ncases=0
add() {
  ncases=$((ncases + 1))
  {
    printf '%s\n%s\n%s\n' "$1" "$2" "$3"
    shift 3
    [ $# -eq 0 ] || printf '%q ' "$@"
    printf '\n'
  } >"$T/cases/$(printf %05d "$ncases")"
}

# The option sets each input runs with, in each layout, inspected and
# converted. Broken inputs take the first three and a bad crop only.
optsets=(
  ""
  "-w 0 -h 0"
  "-l 3 -r 40 -b 2 -t 30 -w 100 -h 77"
  "-l 60000 -r 70000 -b 40000 -t 65535 -w 50 -h 40"  # every side out of range (70000 wraps)
  "-wh 1025 0"
  "-L 10 20 30 -H 100 150 200 -I 8 24 32 -R 7 5 3 -G 0 8 8 -B 16 0 0 -w 96 -h 64"
  "--fit -w 200 -h 200"
  "--fit -w 0 -h 0 -l 1 -b 1"
  "--background=0,0,0 -w 0 -h 0"
  "--background=10,200,99 --fit -w 50 -h 1000"
  "--quiet"
  "--quiet -l 20 -r 5 -b 20 -t 4 -w 33 -h 21"  # right before left, top below bottom
  "-w 65537 -h 1 -L -5 0 300 -I 0 40 16 -R 16 16 16"  # wrapped and unchecked values
)
mapfile -t inputs < <(cd "$in" && find . -maxdepth 1 -mindepth 1 \( -type f -o -name bad-dir.bmp \) \
  -printf '%P\n' | LC_ALL=C sort)
inputs+=(bad-missing.bmp)
for f in "${inputs[@]}"; do
  n=${#optsets[@]}
  case $f in bad-*) n=4 ;; esac
  for ((i = 0; i < n; i++)); do
    read -ra opts <<<"${optsets[i]}"
    for fmt in core windows png; do
      ext=bmp
      [ $fmt = png ] && ext=png
      add plain "" "" "${opts[@]}" --format=$fmt "in/$f"
      add plain "" "" "${opts[@]}" --format=$fmt "in/$f" "out.$ext"
    done
  done
done

# Read from a pipe: each layout's reading order, held lines, the refusals.
for f in core24-61x45.bmp core8-9x13.bmp core4-333x41.bmp core24-3000x7.bmp \
  win24-top-down-61x45.bmp win32-bottom-up-61x45.bmp win-rle8-61x45.bmp py-rle4.bmp \
  py-rle8-delta.bmp py-bmp8-gap.bmp py-bmp24-h124-topdown.bmp py-bmp32-abf6.bmp \
  py-os2-h64-8.bmp png-i-rgba16.png png-p4.png im-png32.png im-jpg-progressive.jpg \
  pil-jpg-baseline.jpg im-gif-interlaced.gif im-webp-alpha.webp im-ppm-plain.ppm \
  im-pam-rgba.pam bad-bmp8-offset-in-table.bmp bad-cut100-core24-61x45.bmp \
  bad-cut60-png-rgb8.png bad-empty.bmp bad-gif.gif; do
  [ -f "$in/$f" ] || continue
  add pipe "in/$f" "" /dev/stdin
  add pipe "in/$f" "" -w 0 -h 0 /dev/stdin out.bmp
  add pipe "in/$f" "" -l 3 -r 40 -b 2 -t 30 -w 100 -h 77 --format=png /dev/stdin out.png
  add pipe "in/$f" "" --format=windows --fit -w 64 -h 64 /dev/stdin out.bmp
done

# The command line's grammar, and the names an output may not have.
c=in/core24-61x45.bmp
copy="cp $c a.bmp"
grammar=(
  "--help" "--version" "" "-x" "-w" "-w 100" "--bogus" "--fit=1" "--format" "--format="
  "--format=gif" "--format=PNG" "--background=1,2" "--background=1,2,3,4" "--background=0,0,0x"
  "--background=1000,0,0" "--" "-" "--help --version" "--version --help" "--help -x"
  "-x --help" "--quiet --help" "--jobs=2 $c" "--fit --fit $c" "--qu $c"
  "$c" "$c out.bmp" "- $c out.bmp" "$c -w 100" "$c out.bmp extra" "-w --fit $c out.bmp"
  "-wh 320 200 $c out.bmp" "-whl 320 200 5 $c out.bmp" "-L -5 0 0 $c out.bmp"
  "-w 12abc -h 7x $c out.bmp" "-w -3 -h -1 $c out.bmp" "--format=png --format=core $c out.bmp"
  "$c /dev/null" "$c /dev/stdout" "$c nodir/out.bmp" "--format=png $c nodir/out.png"
)
for g in "${grammar[@]}"; do
  read -ra words <<<"$g"
  add plain "" "" "${words[@]}"
done
add plain "" "$copy" a.bmp a.bmp
add plain "" "$copy" a.bmp ./a.bmp
add plain "" "$copy && ln -s a.bmp l.bmp" a.bmp l.bmp
add plain "" "$copy && ln a.bmp h.bmp" --format=png a.bmp h.bmp
add plain "" "mkdir out.bmp" $c out.bmp
add plain "" "printf old >out.bmp" -w 0 -h 0 $c out.bmp

# Batches: the list, the outputs, and no temporary file left.
many=(in/core24-61x45.bmp in/win24-top-down-61x45.bmp in/win-rle8-61x45.bmp in/py-rle4.bmp
  in/png-rgba8.png in/png-i-p4.png in/im-jpg-420.jpg in/pil-jpg-progressive.jpg
  in/bad-cut100-core24-61x45.bmp in/bad-empty.bmp in/bad-gif.gif in/bad-missing.bmp
  in/core8-3000x7.bmp)
present=()
for f in "${many[@]}"; do
  [ -e "$T/$f" ] || [ "$f" = in/bad-missing.bmp ] && present+=("$f")
done
for j in 1 3; do
  add batch "" "mkdir out" --out-dir=out --jobs=$j "${present[@]}"
  add batch "" "mkdir out" -w 0 -h 0 --format=png --out-dir=out/ --jobs=$j "${present[@]}"
  add batch "" "mkdir out" -l 3 -r 40 -b 2 -t 30 -w 100 -h 77 --format=windows --out-dir=out \
    --jobs=$j "${present[@]}"
done
add batch "" "mkdir out" --out-dir=out --jobs=2 in/core24-61x45.bmp in/dup/core24-61x45.png
add batch "" "mkdir out && printf x >out/core24-61x45.bmp" --out-dir=out --skip-existing --jobs=3 \
  "${present[@]}"
add batch "" "mkdir out" --out-dir=out --shard=1/3 --jobs=3 "${present[@]}"
add batch "" "mkdir out" --out-dir=out --shard=3/3 "${present[@]}"
add batch "" "mkdir out" --out-dir=out --jobs=0 "${present[@]}"
add batch "" "mkdir out" --out-dir=out --shard=x "${present[@]}"
add batch "" "mkdir out" --out-dir=out
add batch "" "" --out-dir=nodir "${present[@]}"
add batch "" "" --jobs=2 "${present[@]}"
add batch "" "$copy" --out-dir=. a.bmp
add batch "" "$copy" --out-dir=. --skip-existing a.bmp
add batch "" "mkdir out && printf '%s\n' ${present[*]} '' in/core4-9x13.bmp >list" \
  --out-dir=out --files-from=list --jobs=3
add batch "" "mkdir out && printf '%s\0' ${present[*]} >list" --out-dir=out --files-from=list \
  --null --jobs=3 in/core24-9x13.bmp
add batch "" "mkdir out && printf 'in/core24-9x13.bmp\nin/a\tb.bmp\n' >list" --out-dir=out \
  --files-from=list
add batch "" "mkdir out" --out-dir=out --files-from=nolist
add pipe list "mkdir out && printf '%s\0' in/core4-9x13.bmp in/png-g4.png >list" --out-dir=out \
  --files-from=- --null in/core24-9x13.bmp
add pipe list "mkdir out && printf '%s\n' ${present[*]} >list" --out-dir=out --files-from=- --jobs=2

# --- Running ----------------------------------------------------------------

# run_side SIDE ID: runs case ID with the binary of SIDE (old or new) in
# $T/w/ID, then moves the directory and its captures to $T/w/ID.SIDE.
run_side() {
  local side=$1 d=$T/w/$2
  mkdir "$d"
  ln -s "$T/in" "$d/in"
  (
    cd "$d" || exit 97
    if [ -n "$pre" ]; then eval "$pre" >/dev/null 2>&1 || exit 98; fi
    PATH=$T/$side:$PATH
    if [ "$kind" = pipe ]; then
      cat -- "$stdin" 2>/dev/null | timeout -k 5 60 vandic "${args[@]}"
      exit "${PIPESTATUS[1]}"
    fi
    exec timeout -k 5 60 vandic "${args[@]}" </dev/null
  ) >"$d.$side.stdout" 2>"$d.$side.stderr"
  echo $? >"$d.$side.status"
  mv "$d" "$d.$side"
  (cd "$d.$side" && find . -mindepth 1 \( -path ./in -prune \) -o -printf '%y %m %P\n' |
    LC_ALL=C sort) >"$d.$side.files"
  if [ "$kind" = batch ]; then
    # A batch writes each output to a temporary name of its own first
    # (.vandic-PID-N.tmp; .vandic-tmp-PID-N in earlier builds).
    sed -i -e 's/\.vandic-tmp-[^[:space:]/]*/.vandic-*.tmp/g' \
      -e 's/\.vandic-[0-9]*-[0-9]*\.tmp/.vandic-*.tmp/g' "$d.$side.stdout" "$d.$side.stderr" \
      "$d.$side.files"
  fi
}

# text_diff OLD NEW: the start of a diff of two outputs, one line per
# progress line, indented under the case's line.
text_diff() {
  diff <(tr '\r' '\n' <"$1") <(tr '\r' '\n' <"$2") | head -20 | sed 's/^/    /'
}

# run_case ID: runs the case both ways and writes $T/res/ID when they differ
# (and $T/res/ID.v, the details, with -v).
run_case() {
  local id=$1 kind stdin pre argstr what=() detail=""
  {
    IFS= read -r kind
    IFS= read -r stdin
    IFS= read -r pre
    IFS= read -r argstr
  } <"$T/cases/$id"
  local -a args
  eval "args=($argstr)"
  run_side old "$id"
  run_side new "$id"
  local a=$T/w/$id.old b=$T/w/$id.new s
  for s in stdout stderr; do
    if ! cmp -s "$a.$s" "$b.$s"; then
      what+=("$s")
      ((verbose)) && detail+="  $s:"$'\n'"$(text_diff "$a.$s" "$b.$s")"$'\n'
    fi
  done
  if ! cmp -s "$a.status" "$b.status"; then
    what+=("status $(<"$a.status")/$(<"$b.status")")
  fi
  if ! cmp -s "$a.files" "$b.files"; then
    what+=("files written")
    ((verbose)) && detail+="  files written:"$'\n'"$(diff "$a.files" "$b.files" | head -20 | sed 's/^/    /')"$'\n'
  fi
  local type path
  while read -r type _ path; do
    if [ "$type" != f ] || [ ! -f "$b/$path" ]; then continue; fi
    case $path in *.vandic-tmp-* | *.vandic-*.tmp) continue ;; esac
    if ! cmp -s "$a/$path" "$b/$path"; then
      what+=("file $path")
      if ((verbose)); then
        detail+="  file $path: $(stat -c %s "$a/$path") and $(stat -c %s "$b/$path") bytes;"
        detail+=" differing bytes (offset, old, new in octal):"$'\n'
        detail+="$(cmp -l "$a/$path" "$b/$path" 2>&1 | head -10 | sed 's/^ */    /')"$'\n'
      fi
    fi
  done <"$a.files"
  if [ ${#what[@]} -gt 0 ]; then
    local shown="vandic ${argstr% }"
    [ "$kind" = pipe ] && shown="cat $stdin | $shown"
    [ -n "$pre" ] && shown="($pre) && $shown"
    local list
    list=$(printf '%s, ' "${what[@]}")
    printf '%s: %s\n' "$shown" "${list%, }" >"$T/res/$id"
    ((verbose)) && printf '%s' "$detail" >"$T/res/$id.v"
  fi
  rm -rf "$a" "$b" "$a".* "$b".*
}

export T verbose
export -f run_side run_case text_diff
# shellcheck disable=SC2016  # the inner shell expands $id
if ! (cd "$T/cases" && printf '%s\n' *) |
  xargs -P "$jobs" -n 32 bash -c 'set -u; for id; do run_case "$id"; done' _; then
  echo "compare.sh: a case could not be run" >&2
  exit 2
fi

ndiff=0
shown=0
for f in "$T"/cases/*; do
  id=${f##*/}
  [ -f "$T/res/$id" ] || continue
  ndiff=$((ndiff + 1))
  cat "$T/res/$id"
  if ((verbose)) && ((shown < 5)) && [ -f "$T/res/$id.v" ]; then
    cat "$T/res/$id.v"
    shown=$((shown + 1))
  fi
done
echo "$ncases cases, $ndiff differ"
[ "$ndiff" -eq 0 ]
