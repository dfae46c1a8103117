#!/usr/bin/python3
"""The tool against independent programs.

Input side: pictures made with ImageMagick, written by netpbm's
`ppmtobmp -os2` at 4, 8 and 24 bits, must convert with status 0, and a
picture of the 16 output colours must come out unchanged. The bitmaps that
Pillow, ImageMagick and GraphicsMagick write (their default, BMP3, palette,
grey, 1-bit and RGBA files) must each convert, under several option sets, to
exactly the file and the messages the tool makes of a 26-byte 24-bit copy
of the same pixels (laid over white, the tool's background, where the
file has an alpha mask); the copy is made by netpbm (`bmptopnm | ppmtobmp
-os2 -bpp 24`) and its pixels checked against Pillow's reading of the
original, or where the pixels have alpha made from Pillow's reading, so
the tool's own reader is never the judge; with the crop, each is read
from a pipe too. Their run-length coded bitmaps (RLE8, what ImageMagick
and GraphicsMagick write for 17 to 256 colours unless told otherwise) are
judged by Pillow alone: netpbm refuses them, as their runs go past the
line end to the padded width. A GIF file is refused with its message.
(16-bit files are left to the fixture tests: readers scale 5- and 6-bit
components differently; so are RLE4 files, which these programs do not
write, and the deltas and odd absolute runs Pillow misreads.)

PNG and JPEG: the PNG files Pillow and ImageMagick write (RGB, RGBA,
palette with and without transparency, 4-bit palette, grey of 1 and 8
bits, grey with alpha, interlaced) and the JPEG files Pillow writes
(baseline, progressive, grey) must convert, under the same option sets and
from a pipe, to exactly what a 26-byte 24-bit copy of their pixels converts
to: for a PNG the pixels Pillow reads, laid over the white background by
the tool's rule where there is alpha; for a JPEG the pixels djpeg gives,
which Pillow must read too. Where Pillow is wrong (16-bit PNG, grey of 2 and
4 bits) the test writes the PNG itself from known pixels, which are the
reference. A CMYK JPEG is refused with its message. Pictures of a kind the
build leaves out must be refused with theirs instead.

GIF, WebP and PNM: the GIF files ImageMagick, Pillow, giflib's gif2rgb and
gifsicle write (interlaced or not, with a transparent index, an image at
an offset on a larger screen, animations), the WebP files ImageMagick,
Pillow, cwebp, img2webp and webpmux write (lossy and lossless, with and
without alpha, animations, one whose first frame lies at an offset on the
canvas) and the PNM files netpbm, ImageMagick and Pillow write (P1 to P7,
maxvals 1 to 65535, the PAM tuple types with and without alpha, two
pictures in one stream) must convert, under the same option sets, from a
pipe, and over white and another background, to exactly what a 26-byte
24-bit copy of their pixels converts to: for a GIF or WebP the first frame
Pillow reads, laid over the background by the tool's rule, and the
background outside the first image's or frame's rectangle on the screen or
canvas (read here from the file's bytes, as is the report); for a PNM the
8-bit samples netpbm gives (pamdepth 255, whose rounding is the tool's),
alpha laid over the background by the tool's rule, with the report as
netpbm's pamfile sees the file.

Output side: every file the tool writes must be read by ImageMagick
(`convert out.bmp ppm:-`), by netpbm (`bmptopnm`) and by Pillow with the
size the tool was asked for and, pixel for pixel, the colour of the index
the tool wrote, looked up in the 16-colour table below.

    interop_test.py <vandic binary> [png] [jpeg] [gif] [webp]

(the kinds the build reads through libraries; bitmaps and PNM always)

Exits 77 (skipped, for CTest) when a reader or writer is not installed, or
1 when VANDIC_REQUIRE_INTEROP is set, as CI sets it.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"  # the real ImageMagick, whatever PATH holds
PPMTOBMP = shutil.which("ppmtobmp") or "/usr/bin/ppmtobmp"
BMPTOPNM = shutil.which("bmptopnm") or "/usr/bin/bmptopnm"
GM = shutil.which("gm") or "/usr/bin/gm"
DJPEG = shutil.which("djpeg") or "/usr/bin/djpeg"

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


def installed(paths):
    """None when every program in paths is installed and Pillow is there;
    otherwise the exit status, having said what is missing: 77 (skipped),
    or 1 where VANDIC_REQUIRE_INTEROP is set."""
    missing = [p for p in paths if not os.access(p, os.X_OK)]
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append("Pillow (python3-pil)")
    if not missing:
        return None
    if os.environ.get("VANDIC_REQUIRE_INTEROP"):
        print("FAIL: not installed: " + ", ".join(missing))
        return 1
    print("skipped: not installed: " + ", ".join(missing))
    return 77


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


def tool_indices(path):
    """Width, height and rows of the indices, top row first, of a 26-byte
    4-bit file the tool wrote, read from its bytes."""
    b = open(path, "rb").read()
    le16 = lambda at: b[at] | b[at + 1] << 8
    w, h, offset = le16(18), le16(20), b[10] | b[11] << 8
    linelen = (w * 4 + 31) // 32 * 4
    if b[24] != 4 or offset != 74 or len(b) != 74 + linelen * h:
        raise ValueError("not a 4-bit file of the expected length")
    rows = []
    for line in range(h):
        at = offset + line * linelen
        rows.append([b[at + x // 2] & 0x0F if x % 2 else b[at + x // 2] >> 4 for x in range(w)])
    rows.reverse()  # the file holds the bottom line first
    return w, h, rows


def tool_pixels(path):
    """Width, height and rows of colours, top row first, as the tool's file
    says: the indices it wrote, each looked up in COLOURS."""
    w, h, rows = tool_indices(path)
    return w, h, [[COLOURS[i] for i in row] for row in rows]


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


def read_pillow(path, over=None):
    """Width, height and rows, top row first, of what Pillow reads in path;
    with over, an (r, g, b) background, each pixel laid over it by its
    alpha as the tool does, (a * c + (255 - a) * bg + 127) // 255."""
    from PIL import Image
    with Image.open(path) as im:
        pic = im.convert("RGB" if over is None else "RGBA")
        w, h = pic.size
        px = list(pic.getdata())
    if over is not None:
        px = [tuple((p[3] * c + (255 - p[3]) * bg + 127) // 255 for c, bg in zip(p[:3], over))
              for p in px]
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


def signed16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def header_of(path):
    """cbFix, width, height, planes, bit count and compression of a bitmap
    file, read here from its bytes for the test's own use."""
    b = open(path, "rb").read(34)
    cbfix = struct.unpack_from("<I", b, 14)[0]
    if cbfix == 12:
        return (cbfix,) + struct.unpack_from("<HHHH", b, 18) + (0,)
    return (cbfix,) + struct.unpack_from("<iiHHI", b, 18)


def copy_pixels(path):
    """Width, height and rows, top row first, of a 26-byte 24-bit file."""
    b = open(path, "rb").read()
    w, h = struct.unpack_from("<HH", b, 18)
    offset = struct.unpack_from("<I", b, 10)[0]
    linelen = (w * 3 + 3) // 4 * 4
    rows = [[(b[at + 2], b[at + 1], b[at]) for at in range(offset + y * linelen,
                                                         offset + y * linelen + 3 * w, 3)]
            for y in range(h)]
    rows.reverse()
    return w, h, rows


def netpbm_copy(src, dst):
    """Writes the 26-byte 24-bit copy of src made by netpbm; False if it
    cannot."""
    r = run([BMPTOPNM, src])
    if r.returncode == 0:
        r = subprocess.run([PPMTOBMP, "-os2", "-bpp", "24"], input=r.stdout, capture_output=True)
    if r.returncode != 0:
        fail("netpbm cannot copy %s: %s" % (src, r.stderr.decode(errors="replace")))
        return False
    with open(dst, "wb") as f:
        f.write(r.stdout)
    if header_of(dst)[0] != 12 or header_of(dst)[4] != 24:
        fail("ppmtobmp wrote %s with header %s" % (dst, header_of(dst)))
        return False
    return True


def write_copy(dst, w, h, rows):
    """Writes the 26-byte 24-bit bitmap of rows of (r, g, b), top row first."""
    linelen = (w * 3 + 3) // 4 * 4
    data = bytearray(struct.pack("<HIhhIIHHHH", 0x4D42, 26 + linelen * h, 0, 0, 26, 12,
                                 w, h, 1, 24))
    for row in reversed(rows):
        line = bytearray(linelen)
        for x, (r, g, b) in enumerate(row):
            line[3 * x:3 * x + 3] = bytes((b, g, r))
        data += line
    with open(dst, "wb") as f:
        f.write(data)


def pillow_copy(src, dst, over=None):
    """Writes a 26-byte 24-bit copy of the pixels Pillow reads in src (laid
    over the background over, where given)."""
    write_copy(dst, *read_pillow(src, over))


def split_report(out):
    """The standard output without its input header report, and the
    report's fields by name."""
    start = out.find("input bitmap structure for ")
    if start < 0:
        start = out.find("input picture for ")
    end = out.find("\n\n", start) + 2
    if start < 0 or end < 2:
        return out, {}
    fields = {}
    for line in out[start:end].splitlines()[1:]:
        if not line:
            continue
        name, _, value = line.strip().rpartition(" ")
        fields[name.strip()] = value
    return out[:start] + out[end:], fields


def alpha_mask(path):
    """The alpha mask of a bitmap file with bit fields, 0 where it has none:
    inside the headers from 56 bytes on, after a 40-byte one under
    compression 6."""
    b = open(path, "rb").read(70)
    cbfix = struct.unpack_from("<I", b, 14)[0]
    compression = struct.unpack_from("<I", b, 30)[0] if cbfix >= 40 else 0
    if compression not in (3, 6) or not (cbfix in (56, 108, 124) or
                                         (cbfix == 40 and compression == 6)):
        return 0
    return struct.unpack_from("<I", b, 66)[0]


# Pictures the other programs write, from wide.ppm (97 by 41, many colours)
# and rgba.png (the same with an alpha channel rising to the right), each as
# its program writes that kind of picture by default, with run-length
# compression switched off where it is the default, and as it is (the
# "rle8" files, which must come out RLE8). Pillow's are written in-process.
# GraphicsMagick's -monochrome makes this picture black and writes both
# entries of its 1-bit table black, which netpbm reads as black and white:
# Pillow alone judges that one, and the tool has to take index 1 from the
# table too; and the run-length coded files, which netpbm cannot read.
PILLOW_JUDGES = {"gm-1bit-black.bmp", "im-rle8.bmp", "im-rle8-bmp3.bmp", "im-rle8-grey.bmp",
                 "gm-rle8.bmp"}
# The files with an alpha mask, laid over the background: their copy is
# Pillow's reading, laid over white. (Pillow writes its RGBA files without
# one, and the tool ignores their fourth byte, as Pillow does.)
ALPHA = {"im-rgba.bmp", "gm-rgba.bmp"}


def writer_commands():
    im, gm = [CONVERT], [GM, "convert"]
    off = ["-compress", "None"]
    return [
        ("im-default.bmp", im + ["wide.ppm", "im-default.bmp"]),
        ("im-bmp3.bmp", im + ["wide.ppm", "BMP3:im-bmp3.bmp"]),
        ("im-bmp2.bmp", im + ["wide.ppm", "-type", "TrueColor", "BMP2:im-bmp2.bmp"]),
        ("im-palette.bmp", im + ["wide.ppm", "-colors", "200"] + off + ["im-palette.bmp"]),
        ("im-palette16.bmp", im + ["wide.ppm", "-colors", "12"] + off + ["im-palette16.bmp"]),
        ("im-palette-bmp3.bmp", im + ["wide.ppm", "-colors", "200"] + off
                                + ["BMP3:im-palette-bmp3.bmp"]),
        ("im-palette-bmp2.bmp", im + ["wide.ppm", "-colors", "200", "BMP2:im-palette-bmp2.bmp"]),
        ("im-grey.bmp", im + ["wide.ppm", "-colorspace", "Gray", "im-grey.bmp"]),
        ("im-grey-palette.bmp", im + ["wide.ppm", "-colorspace", "Gray", "-type", "Palette"] + off
                                + ["im-grey-palette.bmp"]),
        ("im-1bit.bmp", im + ["wide.ppm", "-monochrome", "im-1bit.bmp"]),
        ("im-1bit-bmp3.bmp", im + ["wide.ppm", "-monochrome", "BMP3:im-1bit-bmp3.bmp"]),
        ("im-rgba.bmp", im + ["rgba.png", "im-rgba.bmp"]),
        ("im-rle8.bmp", im + ["wide.ppm", "-colors", "200", "im-rle8.bmp"]),
        ("im-rle8-bmp3.bmp", im + ["wide.ppm", "-colors", "200", "-compress", "RLE",
                                   "BMP3:im-rle8-bmp3.bmp"]),
        ("im-rle8-grey.bmp", im + ["wide.ppm", "-colorspace", "Gray", "-type", "Palette",
                                   "im-rle8-grey.bmp"]),
        ("gm-default.bmp", gm + ["wide.ppm", "gm-default.bmp"]),
        ("gm-bmp3.bmp", gm + ["wide.ppm", "BMP3:gm-bmp3.bmp"]),
        ("gm-palette.bmp", gm + ["wide.ppm", "-colors", "200"] + off + ["gm-palette.bmp"]),
        ("gm-palette16.bmp", gm + ["wide.ppm", "-colors", "12"] + off + ["gm-palette16.bmp"]),
        ("gm-grey.bmp", gm + ["wide.ppm", "-colorspace", "Gray", "-type", "Palette"] + off
                        + ["gm-grey.bmp"]),
        ("gm-1bit.bmp", gm + ["wide.ppm", "-threshold", "50%", "gm-1bit.bmp"]),
        ("gm-1bit-black.bmp", gm + ["wide.ppm", "-monochrome", "gm-1bit-black.bmp"]),
        ("gm-rgba.bmp", gm + ["rgba.png", "gm-rgba.bmp"]),
        ("gm-rle8.bmp", gm + ["wide.ppm", "-colors", "200", "gm-rle8.bmp"]),
    ]


def write_pillow_files():
    from PIL import Image
    adaptive = getattr(Image, "Palette", Image).ADAPTIVE
    with Image.open("wide.ppm") as im:
        im.save("pil-default.bmp")
        im.convert("P", palette=adaptive, colors=200).save("pil-palette.bmp")
        im.convert("L").save("pil-grey.bmp")
        im.convert("1").save("pil-1bit.bmp")
    with Image.open("rgba.png") as im:
        im.save("pil-rgba.bmp")
    return ["pil-default.bmp", "pil-palette.bmp", "pil-grey.bmp", "pil-1bit.bmp", "pil-rgba.bmp"]


# Each file is converted with a crop scaled to an odd size, at the input's
# own size, and at the default 640 by 480.
OPTION_SETS = [["-l", "10", "-r", "60", "-b", "5", "-t", "30", "-w", "33", "-h", "17"],
               ["-w", "0", "-h", "0"], []]


def check_writer_file(vandic, name, judge):
    """name converts exactly as its 26-byte copy does, with its own header
    in the input report. The copy is netpbm's, whose pixels Pillow must
    read in name too; or, with judge "Pillow", one written from Pillow's
    reading alone; or, with judge "alpha", Pillow's reading laid over
    white, the tool's background."""
    cbfix, width, height, planes, bits, compression = header_of(name)
    print("%s: cbFix %d, %dx%d, %d bits, compression %d" % (name, cbfix, width, height, bits,
                                                             compression))
    if "rle8" in name and (bits, compression) != (8, 1):
        fail("%s is not run-length coded at 8 bits" % name)
    if judge == "alpha" and alpha_mask(name) == 0:
        fail("%s has no alpha mask" % name)
    stem = name[:-4]
    for d in ("file-" + stem, "copy-" + stem):
        os.mkdir(d)
    shutil.copyfile(name, os.path.join("file-" + stem, "in.bmp"))
    copy = os.path.join("copy-" + stem, "in.bmp")
    try:
        if judge == "Pillow":
            pillow_copy(name, copy)
        elif judge == "alpha":
            pillow_copy(name, copy, (255, 255, 255))
        elif not netpbm_copy(name, copy):
            return
        else:
            compare("Pillow", name + " against its netpbm copy", copy_pixels(copy),
                    read_pillow(name))
    except Exception as e:
        fail("Pillow cannot read %s: %s" % (name, e))
        return
    want_report = {"cbFix": str(cbfix), "bmWidth": str(signed16(width)),
                   "bmHeight": str(signed16(abs(height))), "bmPlanes": str(signed16(planes)),
                   "bmBitcount": str(signed16(bits)),
                   "line length": str(signed16((width * bits + 31) // 32 * 4))}
    # The crop skips lines: read forward in a pipe.
    convert_as_copy(vandic, name, stem, "in.bmp", want_report, False, OPTION_SETS[:1])


def convert_as_copy(vandic, name, stem, input_name, want_report, exact, piped, more=()):
    """Converts file-<stem>/<input_name>, a copy of name, and
    copy-<stem>/<input_name>, its copy, under every option set (with the
    options more before it): both with status 0, the same messages apart
    from the input report, which shows the fields of want_report (and, with
    exact, no others), and the same output file; under the option sets in
    piped, name from a pipe too, to the same file."""
    for base in OPTION_SETS:
        options = list(more) + base
        what = "vandic %s%s" % ("".join(o + " " for o in options), name)
        got = run([vandic] + options + [input_name, "out.bmp"], cwd="file-" + stem)
        want = run([vandic] + options + [input_name, "out.bmp"], cwd="copy-" + stem)
        if want.returncode != 0:
            fail("%s: the copy ends with status %d, %r"
                 % (what, want.returncode, want.stdout.decode()[-80:]))
            continue
        if got.returncode != 0:
            fail("%s: status %d, %r" % (what, got.returncode, got.stdout.decode()[-80:]))
            continue
        got_out, got_report = split_report(got.stdout.decode())
        want_out, _ = split_report(want.stdout.decode())
        if got_out != want_out:
            at = next(i for i, (g, w) in enumerate(zip(got_out + "\0", want_out + "\1")) if g != w)
            fail("%s: the messages are not the copy's from %r on (the copy's: %r)"
                 % (what, got_out[at:at + 60], want_out[at:at + 60]))
        fields = set(want_report) | set(got_report) if exact else set(want_report)
        wrong = {k: (got_report.get(k), want_report.get(k)) for k in sorted(fields)
                 if got_report.get(k) != want_report.get(k)}
        if wrong:
            fail("%s: report fields (shown, expected): %s" % (what, wrong))
        want_file = open(os.path.join("copy-" + stem, "out.bmp"), "rb").read()
        if open(os.path.join("file-" + stem, "out.bmp"), "rb").read() != want_file:
            fail("%s: the output is not the copy's" % what)
        if base in piped:
            r = subprocess.run([vandic] + options + ["/dev/stdin", "pipe.bmp"], capture_output=True,
                               input=open(name, "rb").read(), cwd="file-" + stem)
            if r.returncode != 0:
                fail("%s from a pipe: status %d, %r" % (what, r.returncode, r.stdout[-80:]))
            elif open(os.path.join("file-" + stem, "pipe.bmp"), "rb").read() != want_file:
                fail("%s from a pipe: not the output of the file" % what)


def over(c, a, bg=255):
    """c of alpha a laid over bg, as the tool does it."""
    return (a * c + (255 - a) * bg + 127) // 255


def pillow_png_rows(path):
    """Width, height and rows, top row first, of the colours Pillow reads in
    a PNG, laid over white where it has alpha."""
    from PIL import Image
    with Image.open(path) as im:
        alpha = im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info
        rgba = im.convert("RGBA" if alpha else "RGB")
        w, h = rgba.size
        px = list(rgba.getdata())
    if alpha:
        px = [(over(r, a), over(g, a), over(b, a)) for r, g, b, a in px]
    return w, h, [px[y * w:(y + 1) * w] for y in range(h)]


def djpeg_rows(path):
    """Width, height and rows, top row first, of the pixels djpeg decodes."""
    r = run([DJPEG, "-pnm", path])
    if r.returncode != 0:
        raise ValueError(r.stderr.decode(errors="replace"))
    return parse_pnm(r.stdout)


def png_header(path):
    """The IHDR fields of a PNG, as the tool's report names them."""
    b = open(path, "rb").read(33)
    w, h, depth, colourtype, _, _, interlace = struct.unpack_from(">IIBBBBB", b, 16)
    return {"format": "PNG", "width": str(w), "height": str(h), "bit depth": str(depth),
            "colour type": str(colourtype), "interlace": str(interlace)}


def jpeg_header(path):
    from PIL import Image
    with Image.open(path) as im:
        return {"format": "JPEG", "width": str(im.size[0]), "height": str(im.size[1]),
                "components": str(len(im.getbands())),
                "progressive": "1" if im.info.get("progressive") else "0"}


def check_picture_file(vandic, name, w, h, rows, want_report, more=()):
    """name converts exactly as the 26-byte copy of rows does, under every
    option set and from a pipe, with want_report as its input report, and
    the options more before each set."""
    print("%s: %s%s" % (name, ", ".join("%s %s" % kv for kv in want_report.items()),
                         "".join(", " + m for m in more)))
    stem = name.replace(".", "-") + "".join(more).replace("=", "-").replace(",", "-")
    for d in ("file-" + stem, "copy-" + stem):
        os.mkdir(d)
    shutil.copyfile(name, os.path.join("file-" + stem, "in.pic"))
    write_copy(os.path.join("copy-" + stem, "in.pic"), w, h, rows)
    convert_as_copy(vandic, name, stem, "in.pic", want_report, True, OPTION_SETS, list(more))


def png_commands():
    """The PNG files ImageMagick writes, from wide.ppm and rgba.png."""
    im = [CONVERT]
    return [
        ("im-rgb.png", im + ["wide.ppm", "PNG24:im-rgb.png"]),
        ("im-rgba.png", im + ["rgba.png", "PNG32:im-rgba.png"]),
        ("im-palette.png", im + ["wide.ppm", "-colors", "200", "PNG8:im-palette.png"]),
        ("im-palette-trns.png", im + ["rgba.png", "-channel", "A", "-threshold", "50%",
                                      "+channel", "-colors", "100", "PNG8:im-palette-trns.png"]),
        ("im-palette4.png", im + ["wide.ppm", "-colors", "12", "-define", "png:bit-depth=4",
                                  "-define", "png:color-type=3", "im-palette4.png"]),
        ("im-grey.png", im + ["wide.ppm", "-colorspace", "Gray", "-define",
                              "png:color-type=0", "-depth", "8", "im-grey.png"]),
        ("im-grey1.png", im + ["wide.ppm", "-monochrome", "-define", "png:bit-depth=1",
                               "-define", "png:color-type=0", "im-grey1.png"]),
        ("im-grey-alpha.png", im + ["rgba.png", "-colorspace", "Gray", "-define",
                                    "png:color-type=4", "-depth", "8", "im-grey-alpha.png"]),
        ("im-interlaced.png", im + ["wide.ppm", "-interlace", "PNG", "PNG24:im-interlaced.png"]),
        ("im-interlaced-rgba.png", im + ["rgba.png", "-interlace", "PNG",
                                         "PNG32:im-interlaced-rgba.png"]),
    ]


def write_pillow_pictures():
    """The PNG and JPEG files Pillow writes."""
    from PIL import Image
    adaptive = getattr(Image, "Palette", Image).ADAPTIVE
    with Image.open("wide.ppm") as im:
        im.save("pil-rgb.png")
        im.convert("P", palette=adaptive, colors=200).save("pil-palette.png")
        im.convert("P", palette=adaptive, colors=12).save("pil-palette4.png", bits=4)
        im.convert("L").save("pil-grey.png")
        im.convert("1").save("pil-grey1.png")
        im.save("pil-baseline.jpg", quality=85)
        im.save("pil-progressive.jpg", quality=85, progressive=True)
        im.convert("L").save("pil-grey.jpg", quality=85)
        im.save("pil-444.jpg", quality=95, subsampling=0)
    with Image.open("rgba.png") as im:
        im.save("pil-rgba.png")
        im.convert("LA").save("pil-grey-alpha.png")
        p = im.convert("RGB").convert("P", palette=adaptive, colors=100)
        p.info["transparency"] = 3  # one palette entry transparent
        p.save("pil-palette-trns.png", transparency=3)
        grey = im.convert("L")
        grey.save("pil-grey-trns.png", transparency=128)
    return ["pil-rgb.png", "pil-palette.png", "pil-palette4.png", "pil-grey.png",
            "pil-grey1.png", "pil-rgba.png", "pil-grey-alpha.png", "pil-palette-trns.png",
            "pil-grey-trns.png", "pil-baseline.jpg", "pil-progressive.jpg", "pil-grey.jpg",
            "pil-444.jpg"]


def own_png(path, w, h, depth, colourtype, sample, interlace=0):
    """Writes a PNG of known samples (sample(x, y) gives a pixel's samples,
    depth bits each), pass by pass where interlaced, and returns its rows of
    colours, top row first, scaled to 8 bits by the tool's rule and laid
    over white."""
    import zlib
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colourtype]
    passes = ([(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
               (1, 0, 2, 2), (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)])
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        if x0 >= w or y0 >= h:
            continue
        for y in range(y0, h, dy):
            raw.append(0)
            acc = bits = 0
            for x in range(x0, w, dx):
                for v in sample(x, y):
                    acc = acc << depth | v
                    bits += depth
                    while bits >= 8:
                        raw.append(acc >> (bits - 8) & 0xFF)
                        bits -= 8
            if bits:
                raw.append(acc << (8 - bits) & 0xFF)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colourtype, 0, 0, interlace))
                + chunk(b"IDAT", zlib.compress(bytes(raw)))
                + chunk(b"IEND", b""))
    most = (1 << depth) - 1
    eight = lambda v: (v * 255 + most // 2) // most
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            s8 = [eight(v) for v in sample(x, y)]
            if colourtype in (0, 4):
                s8 = [s8[0]] * 3 + s8[1:]
            if len(s8) == 4:
                s8 = [over(c, s8[3]) for c in s8[:3]]
            row.append(tuple(s8))
        rows.append(row)
    return rows


def own_pngs():
    """The PNG files Pillow reads wrongly, written here: name, width,
    height, rows."""
    w, h = 37, 23
    mixed = lambda x, y, c: (x * 0x9E37 + y * 0x7F4A + c * 0x3C6E) * 2654435761 >> 7

    def of(depth, channels):
        return lambda x, y: [mixed(x, y, c) & ((1 << depth) - 1) for c in range(channels)]
    made = []
    for name, depth, colourtype, channels, interlace in [
            ("own-rgb16.png", 16, 2, 3, 0), ("own-rgba16.png", 16, 6, 4, 0),
            ("own-grey16.png", 16, 0, 1, 0), ("own-grey-alpha16.png", 16, 4, 2, 0),
            ("own-rgb16-interlaced.png", 16, 2, 3, 1), ("own-grey2.png", 2, 0, 1, 0),
            ("own-grey4.png", 4, 0, 1, 0), ("own-grey4-interlaced.png", 4, 0, 1, 1)]:
        made.append((name, w, h, own_png(name, w, h, depth, colourtype, of(depth, channels),
                                         interlace)))
    return made


def check_pictures(vandic, reads):
    """Every PNG and JPEG file against its copy, or refused where the build
    leaves its kind out."""
    files = []
    for name, args in png_commands():
        r = run(args)
        if r.returncode != 0:
            fail("%s cannot write %s: %s" % (args[0], name, r.stderr.decode()))
        else:
            files.append(name)
    files += write_pillow_pictures()
    own = {n: (w, h, rows) for n, w, h, rows in own_pngs()}
    for name in files + sorted(own):
        kind = "png" if name.endswith(".png") else "jpeg"
        if kind not in reads:
            check_refused(vandic, name, "%s pictures are not read by this build: %%s\n"
                          % kind.upper())
            continue
        try:
            if name in own:
                w, h, rows = own[name]
            elif kind == "png":
                w, h, rows = pillow_png_rows(name)
            else:
                w, h, rows = djpeg_rows(name)
                compare("Pillow", name + " against djpeg", (w, h, rows), read_pillow(name))
        except Exception as e:
            fail("cannot decode %s for its copy: %s" % (name, e))
            continue
        check_picture_file(vandic, name, w, h, rows,
                           png_header(name) if kind == "png" else jpeg_header(name))
    # Four components: refused after the report.
    r = run([CONVERT, "wide.ppm", "-colorspace", "CMYK", "cmyk.jpg"])
    if r.returncode != 0:
        fail("ImageMagick cannot write cmyk.jpg: " + r.stderr.decode())
    elif "jpeg" in reads:
        check_refused(vandic, "cmyk.jpg", "CMYK pictures are not read: %s\n")


# GIF, WebP and PNM: the files ImageMagick, Pillow, giflib's and libwebp's
# tools, gifsicle and netpbm write.

def lay(c, a, bg):
    """c of alpha a over bg, by the tool's rule."""
    return (a * c + (255 - a) * bg + 127) // 255


def rgba_rows(path, bg, rect=None):
    """Width, height and rows, top row first, of the first frame Pillow
    reads in path, laid over bg; outside rect (x0, y0, x1, y1), where
    given, bg."""
    from PIL import Image
    with Image.open(path) as im:
        pic = im.convert("RGBA")
        w, h = pic.size
        px = list(pic.getdata())
    x0, y0, x1, y1 = rect or (0, 0, w, h)
    rows = []
    for y in range(h):
        rows.append([tuple(lay(c, p[3], b) for c, b in zip(p[:3], bg))
                     if x0 <= x < x1 and y0 <= y < y1 else bg
                     for x, p in enumerate(px[y * w:(y + 1) * w])])
    return w, h, rows


def gif_header(path):
    """The report's fields of a GIF and its first image's rectangle, read
    here from its bytes: the screen, the first image descriptor and the
    last graphic control block before it."""
    b = open(path, "rb").read()
    sw, sh, flags = struct.unpack_from("<HHB", b, 6)
    colours = 2 << (flags & 7) if flags & 0x80 else 0
    at = 13 + (3 * colours if flags & 0x80 else 0)
    transparent = "none"
    while b[at] == 0x21:  # an extension: its label, then sub-blocks
        if b[at + 1] == 0xF9 and b[at + 2] == 4:
            transparent = str(b[at + 6]) if b[at + 3] & 1 else "none"
        at += 2
        while b[at]:
            at += 1 + b[at]
        at += 1
    if b[at] != 0x2C:
        raise ValueError("no image descriptor")
    left, top, w, h, iflags = struct.unpack_from("<HHHHB", b, at + 1)
    if iflags & 0x80:
        colours = 2 << (iflags & 7)
    return ({"format": "GIF", "width": str(sw), "height": str(sh), "image left": str(left),
             "image top": str(top), "image width": str(w), "image height": str(h),
             "interlace": "1" if iflags & 0x40 else "0", "colours": str(colours),
             "transparent": transparent}, (left, top, left + w, top + h))


def webp_header(path):
    """The report's fields of a WebP and its first frame's rectangle on the
    canvas, read here from its chunks."""
    b = open(path, "rb").read()
    le24 = lambda at: b[at] | b[at + 1] << 8 | b[at + 2] << 16
    at, end = 12, 8 + struct.unpack_from("<I", b, 4)[0]
    animated, rect, frame = False, None, None
    while at + 8 <= end:
        tag, size = b[at:at + 4], struct.unpack_from("<I", b, at + 4)[0]
        body = at + 8
        if tag == b"VP8X":
            animated = bool(b[body] & 0x02)
            w, h = 1 + le24(body + 4), 1 + le24(body + 7)
        elif tag == b"ANMF":
            rect = (2 * le24(body), 2 * le24(body + 3))
            rect += (rect[0] + 1 + le24(body + 6), rect[1] + 1 + le24(body + 9))
            frame = (body + 16, body + size)
            break
        elif tag in (b"VP8 ", b"VP8L", b"ALPH") and frame is None:
            frame = (at, end)
            if tag != b"ALPH":
                break
        at = body + size + (size & 1)
    tags, at = [], frame[0]
    while at + 8 <= frame[1]:
        tags.append((b[at:at + 4], at + 8))
        at += 8 + struct.unpack_from("<I", b, at + 4)[0]
        at += at & 1
    kinds = [t for t, _ in tags]
    lossless = b"VP8L" in kinds
    if lossless:
        body = dict(tags)[b"VP8L"]
        bits = struct.unpack_from("<I", b, body + 1)[0]
        alpha = bool(bits >> 28 & 1)
        fw, fh = 1 + (bits & 0x3FFF), 1 + (bits >> 14 & 0x3FFF)
    else:
        body = dict(tags)[b"VP8 "]
        alpha = b"ALPH" in kinds
        fw, fh = (struct.unpack_from("<H", b, body + 6)[0] & 0x3FFF,
                  struct.unpack_from("<H", b, body + 8)[0] & 0x3FFF)
    if rect is None:
        rect = (0, 0, fw, fh)
    if b"VP8X" not in [b[12:16]]:
        w, h = fw, fh
    return ({"format": "WebP", "width": str(w), "height": str(h),
             "compression": "lossless" if lossless else "lossy", "alpha": "1" if alpha else "0",
             "animated": "1" if animated else "0"}, rect)


PAMFILE = shutil.which("pamfile") or "/usr/bin/pamfile"
PAMTOPAM = shutil.which("pamtopam") or "/usr/bin/pamtopam"
PAMDEPTH = shutil.which("pamdepth") or "/usr/bin/pamdepth"


def pnm_header(path):
    """The report's fields of a PNM, as netpbm's pamfile sees its first
    picture."""
    r = run([PAMFILE, "-machine", path])
    kind, form, w, h, depth, maxval, tupletype = r.stdout.decode().split(": ", 1)[1].split()[:7]
    magic = {("PBM", "PLAIN"): 1, ("PGM", "PLAIN"): 2, ("PPM", "PLAIN"): 3, ("PBM", "RAW"): 4,
             ("PGM", "RAW"): 5, ("PPM", "RAW"): 6, ("PAM", "RAW"): 7}[(kind, form)]
    return {"format": "PNM", "magic": "P%d" % magic, "width": w, "height": h, "depth": depth,
            "maxval": maxval, "tuple type": tupletype}


def netpbm_rows(path, bg):
    """Width, height and rows, top row first, of the first picture netpbm
    reads in path, its samples scaled to 8 bits by netpbm (pamdepth 255,
    which rounds as the tool does, (v * 255 + maxval / 2) / maxval) and
    given as a PAM (pamtopam), alpha laid over bg by the tool's rule."""
    with open(path, "rb") as f:
        r = subprocess.run(["sh", "-c", "%s 255 | %s" % (PAMDEPTH, PAMTOPAM)], stdin=f,
                           capture_output=True)
    if r.returncode != 0:
        raise ValueError(r.stderr.decode(errors="replace"))
    data, fields, at = r.stdout, {}, 3
    while True:
        end = data.index(b"\n", at)
        line = data[at:end].decode().split(None, 1)
        at = end + 1
        if line and line[0] == "ENDHDR":
            break
        if line and not line[0].startswith("#"):
            fields[line[0]] = line[1] if len(line) > 1 else ""
    w, h, depth, maxval = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    if maxval != 255:
        raise ValueError("pamdepth gave maxval %d" % maxval)
    alpha = fields.get("TUPLTYPE", "").endswith("_ALPHA")
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            s = []
            for c in range(depth):
                s.append(data[at + (y * w + x) * depth + c])
            colour = s[:3] if depth - alpha == 3 else [s[0]] * 3
            if alpha:
                colour = [lay(c, s[-1], b) for c, b in zip(colour, bg)]
            row.append(tuple(colour))
        rows.append(row)
    return w, h, rows


GIF2RGB = shutil.which("gif2rgb") or "/usr/bin/gif2rgb"
GIFSICLE = shutil.which("gifsicle") or "/usr/bin/gifsicle"
CWEBP = shutil.which("cwebp") or "/usr/bin/cwebp"
IMG2WEBP = shutil.which("img2webp") or "/usr/bin/img2webp"
WEBPMUX = shutil.which("webpmux") or "/usr/bin/webpmux"
NEW_KIND_TOOLS = (GIF2RGB, GIFSICLE, CWEBP, IMG2WEBP, WEBPMUX, PAMFILE, PAMTOPAM, PAMDEPTH)


def new_kind_commands():
    """The GIF, WebP and PNM files the programs write, as (name, command)
    in the order they must run (later ones take earlier files)."""
    im, sh = [CONVERT], ["sh", "-c"]
    return [
        ("wide.rgb", im + ["wide.ppm", "-depth", "8", "rgb:wide.rgb"]),
        ("wide-half.png", im + ["wide.ppm", "-crop", "40x20+0+0", "+repage", "wide-half.png"]),
        ("grey-alpha.png", im + ["rgba.png", "-colorspace", "Gray", "-define",
                                 "png:color-type=4", "grey-alpha.png"]),
        ("im.gif", im + ["wide.ppm", "im.gif"]),
        ("im-interlaced.gif", im + ["wide.ppm", "-interlace", "GIF", "im-interlaced.gif"]),
        ("im-trns.gif", im + ["rgba.png", "-channel", "A", "-threshold", "50%", "+channel",
                              "im-trns.gif"]),
        ("im-page.gif", im + ["wide.ppm", "-crop", "50x20+10+5", "im-page.gif"]),
        ("im-anim.gif", im + ["wide.ppm", "-crop", "40x20+0+0", "+repage", "wide.ppm",
                              "-resize", "40x20!", "im-anim.gif"]),
        ("giflib.gif", sh + [GIF2RGB + " -1 -c 8 -s 97 41 wide.rgb > giflib.gif"]),
        ("gifsicle-interlaced.gif", sh + [GIFSICLE + " --interlace im.gif > gifsicle-interlaced.gif"]),
        ("gifsicle-offset.gif", sh + [GIFSICLE + " --logical-screen 120x60 --position 11,7 im.gif"
                                      " > gifsicle-offset.gif"]),
        ("gifsicle-anim.gif", sh + [GIFSICLE + " im-trns.gif im.gif > gifsicle-anim.gif"]),
        ("im-lossy.webp", im + ["wide.ppm", "-quality", "80", "im-lossy.webp"]),
        ("im-lossless.webp", im + ["wide.ppm", "-define", "webp:lossless=true",
                                   "im-lossless.webp"]),
        ("im-rgba.webp", im + ["rgba.png", "im-rgba.webp"]),
        ("im-rgba-lossless.webp", im + ["rgba.png", "-define", "webp:lossless=true",
                                        "im-rgba-lossless.webp"]),
        ("cwebp.webp", [CWEBP, "-quiet", "-q", "75", "wide.ppm", "-o", "cwebp.webp"]),
        ("cwebp-lossless.webp", [CWEBP, "-quiet", "-lossless", "wide.ppm", "-o",
                                 "cwebp-lossless.webp"]),
        ("cwebp-rgba.webp", [CWEBP, "-quiet", "-q", "60", "-alpha_q", "50", "rgba.png", "-o",
                             "cwebp-rgba.webp"]),
        ("cwebp-rgba-lossless.webp", [CWEBP, "-quiet", "-lossless", "-exact", "rgba.png", "-o",
                                      "cwebp-rgba-lossless.webp"]),
        ("cwebp-half.webp", [CWEBP, "-quiet", "wide-half.png", "-o", "cwebp-half.webp"]),
        ("img2webp-anim.webp", [IMG2WEBP, "-lossy", "rgba.png", "wide.ppm", "-o",
                                "img2webp-anim.webp"]),
        ("webpmux-offset.webp", [WEBPMUX, "-frame", "cwebp-half.webp", "+100+12+6", "-frame",
                                 "cwebp.webp", "+100+0+0", "-o", "webpmux-offset.webp"]),
        ("nb-1000.ppm", sh + ["pamdepth 1000 wide.ppm > nb-1000.ppm"]),
        ("nb-65535.ppm", sh + ["pamdepth 65535 wide.ppm > nb-65535.ppm"]),
        ("nb-100.ppm", sh + ["pamdepth 100 wide.ppm > nb-100.ppm"]),
        ("nb.pgm", sh + ["ppmtopgm wide.ppm > nb.pgm"]),
        ("nb-4000.pgm", sh + ["pamdepth 4000 nb.pgm > nb-4000.pgm"]),
        ("nb.pbm", sh + ["pamditherbw -threshold nb.pgm | pamtopnm > nb.pbm"]),
        ("nb-plain.pbm", sh + ["pnmtoplainpnm nb.pbm > nb-plain.pbm"]),
        ("nb-plain.pgm", sh + ["pnmtoplainpnm nb-4000.pgm > nb-plain.pgm"]),
        ("nb-plain.ppm", sh + ["pnmtoplainpnm nb-100.ppm > nb-plain.ppm"]),
        ("nb-rgb.pam", sh + ["pamtopam < wide.ppm > nb-rgb.pam"]),
        ("nb-grey.pam", sh + ["pamtopam < nb-4000.pgm > nb-grey.pam"]),
        ("nb-bw.pam", sh + ["pamtopam < nb.pbm > nb-bw.pam"]),
        ("nb-rgba.pam", sh + ["pngtopam -alphapam rgba.png > nb-rgba.pam"]),
        ("nb-rgba16.pam", sh + ["pamdepth 65535 nb-rgba.pam > nb-rgba16.pam"]),
        ("nb-grey-alpha.pam", sh + ["pngtopam -alphapam grey-alpha.png > nb-grey-alpha.pam"]),
        ("nb-bw-alpha.pam", sh + ["pamchannel -infile nb-grey-alpha.pam 1 | pamditherbw -threshold"
                                  " | pamtopnm > alpha.pbm && pamtopam < alpha.pbm > alpha.pam &&"
                                  " pamstack -tupletype=BLACKANDWHITE_ALPHA nb-bw.pam alpha.pam"
                                  " > nb-bw-alpha.pam"]),
        ("nb-two.pnm", sh + ["cat nb.pgm wide.ppm > nb-two.pnm"]),
        ("im-plain.ppm", im + ["wide.ppm", "-compress", "none", "im-plain.ppm"]),
        ("im-16.ppm", im + ["wide.ppm", "-depth", "16", "im-16.ppm"]),
        ("im.pgm", im + ["wide.ppm", "-colorspace", "Gray", "im.pgm"]),
        ("im.pbm", im + ["wide.ppm", "-monochrome", "im.pbm"]),
        ("im-rgba.pam", im + ["rgba.png", "PAM:im-rgba.pam"]),
        ("im-grey.pam", im + ["wide.ppm", "-colorspace", "Gray", "PAM:im-grey.pam"]),
    ]


def write_pillow_new_kinds():
    """The GIF, WebP and PNM files Pillow writes."""
    from PIL import Image
    adaptive = getattr(Image, "Palette", Image).ADAPTIVE
    with Image.open("wide.ppm") as im:
        p = im.convert("P", palette=adaptive, colors=200)
        p.save("pil.gif")  # interlaced, as Pillow writes all but the smallest
        p.save("pil-flat.gif", interlace=False)
        p.save("pil-trns.gif", transparency=3)
        p.save("pil-anim.gif", save_all=True, append_images=[im.rotate(180).convert("P")])
        im.save("pil.webp", quality=80)
        im.save("pil-lossless.webp", lossless=True)
        im.save("pil-anim.webp", save_all=True, append_images=[im.rotate(180)])
        im.save("pil.ppm")
        im.convert("L").save("pil.pgm")
        im.convert("1").save("pil.pbm")
    with Image.open("rgba.png") as im:
        im.save("pil-rgba.webp", quality=70)
        im.save("pil-rgba-lossless.webp", lossless=True)
    return ["pil.gif", "pil-flat.gif", "pil-trns.gif", "pil-anim.gif", "pil.webp",
            "pil-lossless.webp", "pil-anim.webp", "pil-rgba.webp", "pil-rgba-lossless.webp",
            "pil.ppm", "pil.pgm", "pil.pbm"]


def check_new_kinds(vandic, reads):
    """Every GIF, WebP and PNM file against its copy, over the white
    background and another, or refused where the build leaves its kind
    out."""
    files = []
    for name, args in new_kind_commands():
        r = run(args)
        if r.returncode != 0 or not os.path.exists(name):
            fail("cannot write %s: %s" % (name, r.stderr.decode(errors="replace")))
        elif name.endswith((".gif", ".webp", ".ppm", ".pgm", ".pbm", ".pam", ".pnm")):
            files.append(name)
    files += write_pillow_new_kinds()
    teal = (20, 140, 150)
    for name in files:
        kind = {"gif": "gif", "webp": "webp"}.get(name.rsplit(".", 1)[1], "pnm")
        if kind != "pnm" and kind not in reads:
            check_refused(vandic, name, "%s pictures are not read by this build: %%s\n"
                          % ("GIF" if kind == "gif" else "WebP"))
            continue
        for bg in ((255, 255, 255), teal):
            try:
                if kind == "gif":
                    report, rect = gif_header(name)
                    w, h, rows = rgba_rows(name, bg, rect)
                    # Pillow widens the screen to an image past it.
                    w, h = int(report["width"]), int(report["height"])
                    rows = [row[:w] for row in rows[:h]]
                elif kind == "webp":
                    report, rect = webp_header(name)
                    w, h, rows = rgba_rows(name, bg, rect)
                else:
                    report = pnm_header(name)
                    w, h, rows = netpbm_rows(name, bg)
            except Exception as e:
                fail("cannot decode %s for its copy: %s" % (name, e))
                break
            more = [] if bg == (255, 255, 255) else ["--background=%d,%d,%d" % bg]
            check_picture_file(vandic, name, w, h, rows, report, more)


# Files the tool refuses, each with its message.
def refused_commands():
    return []


def check_refused(vandic, name, message):
    r = run([vandic, name, "refused.bmp"])
    if r.returncode != 1 or not r.stdout.decode().endswith(message % name):
        fail("vandic %s: status %d, expected 1 and %r\n%s"
             % (name, r.returncode, message % name, r.stdout.decode()))
    if os.path.exists("refused.bmp"):
        fail("vandic %s created its output" % name)
        os.remove("refused.bmp")


def main():
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= {"png", "jpeg", "gif", "webp"}:
        print(__doc__)
        return 2
    vandic = os.path.abspath(sys.argv[1])
    reads = set(sys.argv[2:])
    status = installed((CONVERT, PPMTOBMP, BMPTOPNM, GM, DJPEG) + NEW_KIND_TOOLS)
    if status is not None:
        return status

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

        # The bitmaps other programs write.
        r = run([CONVERT, "wide.ppm", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
                 "rgba.png"])
        if r.returncode != 0:
            fail("ImageMagick cannot make the RGBA picture: " + r.stderr.decode())
            return 1
        written = []
        for name, args in writer_commands():
            r = run(args)
            if r.returncode != 0:
                fail("%s cannot write %s: %s" % (args[0], name, r.stderr.decode()))
            else:
                written.append(name)
        written += write_pillow_files()
        for name in written:
            check_writer_file(vandic, name, "Pillow" if name in PILLOW_JUDGES
                              else "alpha" if name in ALPHA else "netpbm")
        for name, args, message in refused_commands():
            r = run(args)
            if r.returncode != 0:
                fail("%s cannot write %s: %s" % (args[0], name, r.stderr.decode()))
                continue
            check_refused(vandic, name, message)
        check_pictures(vandic, reads)
        check_new_kinds(vandic, reads)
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
