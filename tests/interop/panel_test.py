#!/usr/bin/python3
"""Pictures made ready for a panel, against Pillow: photos Pillow writes
with an EXIF orientation (a JPEG's APP1, a PNG's eXIf, a WebP's EXIF
chunk), each of the eight,
must convert as the picture Pillow stands upright
(ImageOps.exif_transpose) converts, saved as a 24-bit bitmap; --rotate as
the picture Pillow turns (Image.transpose); --no-auto-orient as Pillow
reads it as stored. And the rules of --resample=area, --fill and
--stretch, each applied here to the pixels Pillow decodes and saved as a
24-bit bitmap, converted without the option: the same output file.

    panel_test.py <vandic binary> [png] [jpeg] [gif] [webp]

(the kinds the build reads besides bitmaps, as interop_test.py takes them;
a GIF has no orientation).
Exits 77 (skipped, for CTest) where Pillow is missing, or 1 when
VANDIC_REQUIRE_INTEROP is set, as CI sets it.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def skip(why):
    print(why)
    return 1 if os.environ.get("VANDIC_REQUIRE_INTEROP") else 77


def convert(vandic, options, src, out):
    r = subprocess.run([vandic] + options + [src, out], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail("vandic %s %s: status %d\n%s" % (" ".join(options), src, r.returncode,
                                             r.stdout.decode(errors="replace")[-300:]))
        return None
    with open(out, "rb") as f:
        return f.read()


def same(vandic, what, options, src, copy, copy_options=None):
    """src under options and copy under copy_options (the same by default)
    write the same file."""
    a = convert(vandic, options, src, "a.bmp")
    b = convert(vandic, options if copy_options is None else copy_options, copy, "b.bmp")
    if a is not None and b is not None and a != b:
        fail("%s: %s %s differs from its copy" % (what, " ".join(options), src))
    return 1


# Pillow's transposes: EXIF's orientations stood upright, and --rotate's
# quarter turns clockwise (Pillow turns anticlockwise).
def clockwise(im, degrees):
    from PIL import Image
    t = {90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180,
         270: Image.Transpose.ROTATE_90}
    return im.transpose(t[degrees])


def area(im, box, W, H, stretch=None):
    """The means of the spans, as the issue states them: box is (left,
    bottom, right, top), lines counted from the bottom; each component
    (sum + n // 2) // n."""
    from PIL import Image
    w0, h0 = im.size
    left, bottom, right, top = box
    cw, ch = right - left + 1, top - bottom + 1
    px = im.load()
    out = Image.new("RGB", (W, H))
    op = out.load()
    for k in range(H):
        y0 = k * ch // H
        y1 = max((k + 1) * ch // H, y0 + 1)
        for j in range(W):
            x0 = j * cw // W
            x1 = max((j + 1) * cw // W, x0 + 1)
            n = (x1 - x0) * (y1 - y0)
            s = [0, 0, 0]
            for y in range(y0, y1):
                for x in range(x0, x1):
                    p = px[left + x, h0 - 1 - (bottom + y)]
                    if stretch is not None:
                        p = stretch(p)
                    for c in range(3):
                        s[c] += p[c]
            op[j, H - 1 - k] = tuple((v + n // 2) // n for v in s)
    return out


def fill_crop(w, h, W, H):
    """--fill's crop of a whole picture of w by h for a box of W by H, as
    left, bottom, right, top."""
    if w * H > h * W:
        cw = max(1, h * W // H)
        left = (w - cw) // 2
        return left, 0, left + cw - 1, h - 1
    ch = max(1, w * H // W)
    bottom = (h - ch) // 2
    return 0, bottom, w - 1, bottom + ch - 1


def stretcher(dark, light):
    def s(p):
        return tuple(dark[c] + (p[c] * (light[c] - dark[c]) + 127) // 255 for c in range(3))
    return s


def main():
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= {"png", "jpeg", "gif", "webp"}:
        print(__doc__)
        return 2
    vandic = os.path.abspath(sys.argv[1])
    try:
        from PIL import Image, ImageOps
    except ImportError:
        return skip("Pillow is not installed")
    kinds = [k for k in ("png", "jpeg", "webp") if k in sys.argv[2:]]
    tmp = tempfile.mkdtemp(prefix="vandic-panel-")
    checked = 0
    try:
        os.chdir(tmp)
        rnd = random.Random(27)
        W0, H0 = 45, 29
        base = Image.new("RGB", (W0, H0))
        # Smooth enough for JPEG, varied enough to tell every pixel apart.
        base.putdata([((x * 5 + rnd.randrange(40)) % 256, (y * 8 + rnd.randrange(40)) % 256,
                       (x * y + rnd.randrange(60)) % 256) for y in range(H0) for x in range(W0)])
        sets = [["-w", "0", "-h", "0"], ["-l", "3", "-r", "30", "-b", "2", "-t", "20", "-w", "17", "-h", "23"],
                ["--fit", "-w", "20", "-h", "20"], ["--fill", "-w", "16", "-h", "9"],
                ["--resample=area", "-w", "11", "-h", "7"]]
        for kind in kinds:
            ext = {"png": "png", "jpeg": "jpg", "webp": "webp"}[kind]
            for o in range(1, 9):
                exif = Image.Exif()
                exif[0x0112] = o
                name = "o%d.%s" % (o, ext)
                if kind == "jpeg":
                    base.save(name, exif=exif.tobytes(), quality=92)
                elif kind == "webp":
                    base.save(name, exif=exif.tobytes(), lossless=True)
                else:
                    base.save(name, exif=exif.tobytes())
                with Image.open(name) as im:
                    stored = im.convert("RGB")
                    upright = ImageOps.exif_transpose(im).convert("RGB")
                upright.save("upright.bmp")
                stored.save("stored.bmp")
                for options in sets:
                    checked += same(vandic, "orientation %d" % o, options, name, "upright.bmp")
                checked += same(vandic, "--no-auto-orient, orientation %d" % o,
                                ["--no-auto-orient", "-w", "0", "-h", "0"], name, "stored.bmp",
                                ["-w", "0", "-h", "0"])
                for degrees in (90, 180, 270):
                    clockwise(upright, degrees).save("turned.bmp")
                    for options in (sets[0], sets[1], sets[4]):
                        checked += same(vandic, "orientation %d, --rotate=%d" % (o, degrees),
                                        ["--rotate=%d" % degrees] + options, name, "turned.bmp",
                                        options)
        # Bitmaps turn too: Pillow's own, 24 bits and a palette of 200.
        base.save("base.bmp")
        base.convert("P", palette=Image.Palette.ADAPTIVE, colors=200).save("base8.bmp")
        with Image.open("base8.bmp") as im:
            base8 = im.convert("RGB")
        for src, pic in (("base.bmp", base), ("base8.bmp", base8)):
            for degrees in (90, 180, 270):
                clockwise(pic, degrees).save("turned.bmp")
                for options in sets:
                    checked += same(vandic, "%s --rotate=%d" % (src, degrees),
                                    ["--rotate=%d" % degrees] + options, src, "turned.bmp", options)

        # Area means, --fill and --stretch, by their rules, from what
        # Pillow decodes: a PNG's pixels, a JPEG's.
        sources = [("base.bmp", base)]
        if "png" in kinds:
            base.save("base.png")
            sources.append(("base.png", base))
        if "jpeg" in kinds:
            base.save("base.jpg", quality=92)
            with Image.open("base.jpg") as im:
                sources.append(("base.jpg", im.convert("RGB")))
        # The kinds whose lines come otherwise: a GIF's (interlaced, in
        # parts, or not), a WebP's, a PNM's.
        if "gif" in sys.argv[2:]:
            for name, interlace in (("base-i.gif", True), ("base.gif", False)):
                base.save(name, interlace=interlace)
                with Image.open(name) as im:
                    sources.append((name, im.convert("RGB")))
        if "webp" in kinds:
            base.save("base.webp", lossless=True)
            sources.append(("base.webp", base))
        base.save("base.ppm")
        sources.append(("base.ppm", base))
        whole = ["-w", "0", "-h", "0"]
        for src, pic in sources:
            for box, W, H in (((0, 0, W0 - 1, H0 - 1), 8, 5), ((0, 0, W0 - 1, H0 - 1), 20, 40),
                              ((4, 3, 40, 25), 9, 12), ((0, 0, W0 - 1, H0 - 1), 1, 1)):
                area(pic, box, W, H).save("copy.bmp")
                crop = ["-l", str(box[0]), "-b", str(box[1]), "-r", str(box[2]), "-t", str(box[3])]
                checked += same(vandic, "area", ["--resample=area"] + crop +
                                ["-w", str(W), "-h", str(H)], src, "copy.bmp", whole)
            for W, H in ((16, 9), (9, 16), (45, 29), (4, 30)):
                left, bottom, right, top = fill_crop(W0, H0, W, H)
                pic.crop((left, H0 - 1 - top, right + 1, H0 - bottom)).save("copy.bmp")
                checked += same(vandic, "fill", ["--fill", "-w", str(W), "-h", str(H)], src,
                                "copy.bmp", ["-w", str(W), "-h", str(H)])
            # spectra6-measured: black 2,2,2, white 179,182,171.
            s = stretcher((2, 2, 2), (179, 182, 171))
            stretched = Image.new("RGB", pic.size)
            stretched.putdata([s(p) for p in pic.getdata()])
            stretched.save("copy.bmp")
            panel = ["--palette=spectra6", "--match=spectra6-measured"]
            for options in (whole, ["-w", "30", "-h", "50"], ["-I", "18", "16", "12", "-w", "0", "-h", "0"]):
                checked += same(vandic, "stretch", ["--stretch"] + panel + options, src, "copy.bmp",
                                panel + options)
            area(pic, (0, 0, W0 - 1, H0 - 1), 7, 6, s).save("copy.bmp")
            checked += same(vandic, "stretch and area",
                            ["--stretch", "--resample=area", "-w", "7", "-h", "6"] + panel, src,
                            "copy.bmp", panel + whole)
    finally:
        os.chdir("/")
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("%d conversions the same as Pillow's copies" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
