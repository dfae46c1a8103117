#!/usr/bin/python3
"""The tool against independent programs.

Input side: pictures made with ImageMagick, written by netpbm's
`ppmtobmp -os2` at 4, 8 and 24 bits, must convert with status 0, and a
picture of the 16 output colours must come out unchanged.

Output side: every file the tool writes must be read by ImageMagick
(`convert out.bmp ppm:-`), by netpbm (`bmptopnm`) and by Pillow with the
size the tool was asked for and, pixel for pixel, the colour of the index
the tool wrote, looked up in the 16-colour table below.

    interop_test.py <vandic binary>

Exits 77 (skipped, for CTest) when a reader or writer is not installed, or
1 when VANDIC_REQUIRE_INTEROP is set, as CI sets it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"  # the real ImageMagick, whatever PATH holds
PPMTOBMP = shutil.which("ppmtobmp") or "/usr/bin/ppmtobmp"
BMPTOPNM = shutil.which("bmptopnm") or "/usr/bin/bmptopnm"

# The output colours as (red, green, blue), by index.
COLOURS = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0x80, 0x80, 0x80),
    (0x20, 0x20, 0x20), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, **kw):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, **kw)


def parse_pnm(data):
    """Width, height and rows of (r, g, b) tuples, top row first, of a
    binary PGM or PPM with maxval 255."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1  # the single blank after maxval
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if maxval != 255 or magic not in (b"P5", b"P6"):
        raise ValueError("unexpected PNM %r maxval %d" % (magic, maxval))
    step = 3 if magic == b"P6" else 1
    px = data[pos:pos + w * h * step]
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            at = (y * w + x) * step
            row.append(tuple(px[at:at + 3]) if step == 3 else (px[at],) * 3)
        rows.append(row)
    return w, h, rows


def tool_pixels(path):
    """Width, height and rows of colours, top row first, as the tool's file
    says: the indices it wrote, each looked up in COLOURS."""
    b = open(path, "rb").read()
    le16 = lambda at: b[at] | b[at + 1] << 8
    w, h, offset = le16(18), le16(20), b[10] | b[11] << 8
    linelen = (w * 4 + 31) // 32 * 4
    if b[24] != 4 or offset != 74 or len(b) != 74 + linelen * h:
        raise ValueError("not a 4-bit file of the expected length")
    rows = []
    for line in range(h):
        at = offset + line * linelen
        row = []
        for x in range(w):
            byte = b[at + x // 2]
            row.append(COLOURS[byte & 0x0F if x % 2 else byte >> 4])
        rows.append(row)
    rows.reverse()  # the file holds the bottom line first
    return w, h, rows


def compare(reader, name, got, want):
    gw, gh, grows = got
    ww, wh, wrows = want
    if (gw, gh) != (ww, wh):
        fail("%s: %s is %dx%d, expected %dx%d" % (reader, name, gw, gh, ww, wh))
        return
    for y in range(wh):
        for x in range(ww):
            if grows[y][x] != wrows[y][x]:
                fail("%s: %s at (%d, %d) from the top is %s, expected %s"
                     % (reader, name, x, y, grows[y][x], wrows[y][x]))
                return


def read_imagemagick(path):
    r = run([CONVERT, path, "-depth", "8", "ppm:-"])
    if r.returncode != 0:
        raise ValueError(r.stderr.decode(errors="replace"))
    return parse_pnm(r.stdout)


def read_netpbm(path):
    r = run([BMPTOPNM, path])
    if r.returncode != 0:
        raise ValueError(r.stderr.decode(errors="replace"))
    return parse_pnm(r.stdout)


def read_pillow(path):
    from PIL import Image
    with Image.open(path) as im:
        rgb = im.convert("RGB")
        w, h = rgb.size
        px = list(rgb.getdata())
    return w, h, [px[y * w:(y + 1) * w] for y in range(h)]


READERS = [("ImageMagick", read_imagemagick), ("bmptopnm", read_netpbm), ("Pillow", read_pillow)]


def check_readers(path, name, want_w, want_h):
    want = tool_pixels(path)
    if want[:2] != (want_w, want_h):
        fail("%s: the tool wrote %dx%d, asked for %dx%d" % (name, want[0], want[1], want_w, want_h))
    for reader, read in READERS:
        try:
            got = read(path)
        except Exception as e:  # a reader that refuses the file is a failure too
            fail("%s cannot read %s: %s" % (reader, name, e))
            continue
        compare(reader, name, got, want)


def xc(rgb):
    return "xc:#%02X%02X%02X" % rgb


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    vandic = os.path.abspath(sys.argv[1])
    missing = [p for p in (CONVERT, PPMTOBMP, BMPTOPNM) if not os.access(p, os.X_OK)]
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append("Pillow (python3-pil)")
    if missing:
        if os.environ.get("VANDIC_REQUIRE_INTEROP"):
            print("FAIL: not installed: " + ", ".join(missing))
            return 1
        print("skipped: not installed: " + ", ".join(missing))
        return 77

    tmp = tempfile.mkdtemp(prefix="vandic-interop-")
    try:
        os.chdir(tmp)
        # The 16 output colours in blocks 1 to 3 columns wide: left to right
        # in the top 3 lines, right to left in the bottom 2, 31 by 5 in all.
        widths = [1 + k % 3 for k in range(16)]
        args = [CONVERT, "("]
        for k in range(16):
            args += ["-size", "%dx3" % widths[k], xc(COLOURS[k])]
        args += ["+append", ")", "("]
        for k in reversed(range(16)):
            args += ["-size", "%dx2" % widths[k], xc(COLOURS[k])]
        args += ["+append", ")", "-append", "-depth", "8", "ppm:colours.ppm"]
        r = run(args)
        if r.returncode != 0:
            fail("ImageMagick cannot make the colour picture: " + r.stderr.decode())
            return 1
        colours = parse_pnm(open("colours.ppm", "rb").read())
        # Many colours, for 24 bits, and a reduction of them to 200 for 8.
        r = run([CONVERT, "-size", "97x41", "gradient:#FF4000-#0040C0", "-swirl", "90",
                 "-depth", "8", "ppm:wide.ppm"])
        r8 = run([CONVERT, "wide.ppm", "-colors", "200", "-depth", "8", "ppm:wide8.ppm"])
        if r.returncode != 0 or r8.returncode != 0:
            fail("ImageMagick cannot make the gradient pictures")
            return 1

        inputs = [("colours", "colours.ppm", b) for b in (4, 8, 24)]
        inputs += [("wide", "wide.ppm", 24), ("wide8", "wide8.ppm", 8)]
        for stem, ppm, bits in inputs:
            bmp = "%s-%d.bmp" % (stem, bits)
            with open(bmp, "wb") as f:
                r = subprocess.run([PPMTOBMP, "-os2", "-bpp", str(bits), ppm],
                                   stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.PIPE)
            if r.returncode != 0:
                fail("ppmtobmp -bpp %d cannot write %s: %s" % (bits, bmp, r.stderr.decode()))
                continue
            header = open(bmp, "rb").read(26)
            if header[14] != 12 or header[24] != bits:
                fail("ppmtobmp wrote %s with cbFix %d, %d bits" % (bmp, header[14], header[24]))
            # At its own size the colour picture must come out unchanged.
            out = "%s-%d-same.bmp" % (stem, bits)
            r = run([vandic, "-w", "0", "-h", "0", bmp, out])
            if r.returncode != 0:
                fail("vandic -w 0 -h 0 %s: status %d\n%s" % (bmp, r.returncode, r.stdout.decode()))
                continue
            if stem == "colours":
                compare("vandic", bmp, tool_pixels(out), colours)
            check_readers(out, out, *parse_pnm(open(ppm, "rb").read())[:2])

        # Output sizes that exercise line padding and the last nibble, from
        # one pixel to the full 1024-pixel line and the default 640 by 480.
        sizes = [(None, 640, 480, []), ("1x1", 1, 1, []), ("7x3", 7, 3, []), ("9x5", 9, 5, []),
                 ("1024x2", 1024, 2, []), ("33x17crop", 33, 17, ["-l", "10", "-r", "60",
                                                                 "-b", "5", "-t", "30"])]
        for tag, w, h, crop in sizes:
            out = "wide-%s.bmp" % (tag or "default")
            size = [] if tag is None else ["-w", str(w), "-h", str(h)]
            r = run([vandic] + size + crop + ["wide-24.bmp", out])
            if r.returncode != 0:
                fail("vandic %s: status %d" % (" ".join(size + crop), r.returncode))
                continue
            check_readers(out, out, w, h)
    finally:
        os.chdir("/")
        shutil.rmtree(tmp, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all readers and writers agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
