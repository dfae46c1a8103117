#!/usr/bin/python3
"""The layouts the tool writes (--format=core, windows, png), read back by
independent programs: Pillow, ImageMagick (`convert … ppm:-`) and netpbm
(`bmptopnm` for the bitmaps, `pngtopnm` for PNG). Under several option
sets, each file must be read as a 16-colour palette picture of the size
the 26-byte file of the same run has and, pixel for pixel, with that
file's colours: Pillow must see the 16 colours in the tool's order and the
very indices of the 26-byte file, ImageMagick a palette picture
(PseudoClass), and every reader the colour of each index.

    layouts_test.py <vandic binary> [png] [jpeg]

(the kinds the build reads besides bitmaps, as interop_test.py takes them:
it writes PNG where it reads PNG). In a build without libspng the PNG
files are left out, and --format=png must be refused with its message.

Exits 77 (skipped, for CTest) when a reader is not installed, or 1 when
VANDIC_REQUIRE_INTEROP is set, as CI sets it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import interop_test as interop

PNGTOPNM = shutil.which("pngtopnm") or "/usr/bin/pngtopnm"
IDENTIFY = "/usr/bin/identify"  # ImageMagick's, as interop.CONVERT
LAYOUTS = [("core", "bmp"), ("windows", "bmp"), ("png", "png")]
# The default size, an odd width (padding, the last nibble), a crop scaled
# to an odd size, --fit with a box and with a 0 request, full lines, one
# pixel.
OPTION_SETS = [[], ["-w", "9", "-h", "5"],
               ["-l", "10", "-r", "60", "-b", "5", "-t", "30", "-w", "33", "-h", "17"],
               ["--fit"], ["--fit", "-w", "50", "-h", "0"], ["-w", "1024", "-h", "2"],
               ["-w", "1", "-h", "1"]]


def read_pngtopnm(path):
    r = interop.run([PNGTOPNM, path])
    if r.returncode != 0:
        raise ValueError(r.stderr.decode(errors="replace"))
    return interop.parse_pnm(r.stdout)


def check_pillow(name, path, want):
    from PIL import Image
    w, h, rows = want
    with Image.open(path) as im:
        if im.mode != "P" or im.size != (w, h):
            interop.fail("Pillow: %s is %s %dx%d, expected P %dx%d"
                         % (name, im.mode, im.size[0], im.size[1], w, h))
            return
        palette = im.getpalette()[:48]
        got = list(im.getdata())
    colours = [tuple(palette[3 * i:3 * i + 3]) for i in range(len(palette) // 3)]
    if colours != interop.COLOURS:
        interop.fail("Pillow: %s has the palette %s" % (name, colours))
    want_indices = [i for row in rows for i in row]
    if got != want_indices:
        at = next(k for k, (g, x) in enumerate(zip(got, want_indices)) if g != x)
        interop.fail("Pillow: %s at (%d, %d) from the top has index %d, expected %d"
                     % (name, at % w, at // w, got[at], want_indices[at]))


def check_file(name, path, netpbm, want):
    w, h, rows = want
    check_pillow(name, path, want)
    r = interop.run([IDENTIFY, "-format", "%r", path])
    if r.returncode != 0 or not r.stdout.decode().startswith("PseudoClass"):
        interop.fail("ImageMagick: %s is not a palette picture: %r %r"
                     % (name, r.stdout, r.stderr[-200:]))
    colours = (w, h, [[interop.COLOURS[i] for i in row] for row in rows])
    for reader, read in (("ImageMagick", interop.read_imagemagick), (netpbm[0], netpbm[1])):
        try:
            got = read(path)
        except Exception as e:  # a reader that refuses the file is a failure too
            interop.fail("%s cannot read %s: %s" % (reader, name, e))
            continue
        interop.compare(reader, name, got, colours)


def main():
    if len(sys.argv) < 2 or not set(sys.argv[2:]) <= {"png", "jpeg"}:
        print(__doc__)
        return 2
    vandic = os.path.abspath(sys.argv[1])
    status = interop.installed((interop.CONVERT, IDENTIFY, interop.PPMTOBMP, interop.BMPTOPNM,
                                PNGTOPNM))
    if status is not None:
        return status

    tmp = tempfile.mkdtemp(prefix="vandic-layouts-")
    try:
        os.chdir(tmp)
        # Many colours for 24 bits, and a reduction of them to 200 for 8.
        r = interop.run([interop.CONVERT, "-size", "97x41", "gradient:#FF4000-#0040C0", "-swirl",
                         "90", "-depth", "8", "ppm:wide-24.ppm"])
        r8 = interop.run([interop.CONVERT, "wide-24.ppm", "-colors", "200", "-depth", "8",
                          "ppm:wide-8.ppm"])
        if r.returncode != 0 or r8.returncode != 0:
            interop.fail("ImageMagick cannot make the gradient pictures")
            return 1
        inputs = []
        for bits in (8, 24):
            with open("wide-%d.bmp" % bits, "wb") as f:
                r = subprocess.run([interop.PPMTOBMP, "-bpp", str(bits), "wide-%d.ppm" % bits],
                                   stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.PIPE)
            if r.returncode != 0:
                interop.fail("ppmtobmp -bpp %d: %s" % (bits, r.stderr.decode()))
            else:
                inputs.append("wide-%d.bmp" % bits)
        layouts = LAYOUTS
        if "png" not in sys.argv[2:]:
            r = interop.run([vandic, "--format=png", "wide-24.bmp", "out.png"])
            refused = "PNG pictures are not written by this build\n"
            if r.returncode != 1 or not r.stdout.decode().endswith(refused):
                interop.fail("vandic --format=png: status %d, expected 1 and %r\n%s"
                             % (r.returncode, refused, r.stdout.decode()))
            if os.path.exists("out.png"):
                interop.fail("vandic --format=png created its output")
            print("this build writes no PNG (built without libspng): PNG left out")
            layouts = [x for x in LAYOUTS if x[0] != "png"]
        readers = {"bmp": ("bmptopnm", interop.read_netpbm), "png": ("pngtopnm", read_pngtopnm)}
        checked = 0
        for src in inputs:
            for options in OPTION_SETS:
                what = " ".join(options + [src])
                want = None
                for layout, ext in layouts:
                    out = "out-%s.%s" % (layout, ext)
                    r = interop.run([vandic, "--format=" + layout] + options + [src, out])
                    if r.returncode != 0:
                        interop.fail("vandic --format=%s %s: status %d, %r"
                                     % (layout, what, r.returncode, r.stdout[-80:]))
                        break
                    if layout == "core":
                        want = interop.tool_indices(out)
                    check_file("--format=%s %s" % (layout, what), out, readers[ext], want)
                    checked += 1
    finally:
        os.chdir("/")
        shutil.rmtree(tmp, ignore_errors=True)

    if interop.failures:
        print("%d failures" % len(interop.failures))
        return 1
    print("%d files read back as written" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
