#!/usr/bin/env python3
"""The Python module held to the command.

For random pictures written as files of every kind the tool reads (bitmaps
of 1, 8 and 24 bits, PNG of every colour type with alpha and transparency,
JPEG) and random option sets over every palette, method and option that
changes the pixels, vandic.quantise gives the indices the command writes
for the file (vandic -w 0 -h 0 OPTIONS --format=raw --bits=8 FILE OUT),
from the known pixels as a numpy array and from the file opened by Pillow,
with the command's warnings as vandic.Warning. Mistakes raise ValueError
and failures vandic.Error, with the command's words and status; a Pillow
image of any mode is taken as convert("RGB") or convert("RGBA") gives it;
arrays of any strides, image() and convert() are the same conversions;
several threads convert at once.

  module_test.py MODULE_DIR VANDIC [png] [jpeg]

(the kinds the build reads besides bitmaps). Exits 77 (skipped, for CTest)
when numpy or Pillow is missing, or 1 when VANDIC_REQUIRE_INTEROP is set.
"""
import concurrent.futures
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, sys.argv[1])
VANDIC = os.path.abspath(sys.argv[2])
KINDS = set(sys.argv[3:])

try:
    import numpy as np
    from PIL import Image
except ImportError as e:
    print(f"not installed: {e.name}")
    sys.exit(1 if os.environ.get("VANDIC_REQUIRE_INTEROP") else 77)

import vandic  # noqa: E402

PRESETS = ["rgbi", "grey16", "grey4", "bw", "bwr", "acep7", "spectra6", "ega", "spectra6-measured"]
METHODS = ["rgbi", "floyd-steinberg", "false-floyd-steinberg", "jarvis", "stucki", "burkes",
           "sierra", "sierra2", "sierra-lite", "atkinson", "bayer2", "bayer4", "bayer8", "none"]
HEX = "#101010\n-\nF0E0D0\n#FF0000\n00FF00\n#0000FF\n"

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def command(args, cwd):
    """The command's run: its standard output, standard error and status."""
    r = subprocess.run([VANDIC] + args, cwd=cwd, capture_output=True)
    return r.stdout.decode(), r.stderr.decode(), r.returncode


def words(options):
    """The command line's words for keyword options."""
    out = []
    for name, value in options.items():
        if value is None or value is False:
            continue
        if len(name) == 1:
            out.append("-" + name)
            out.extend(str(v) for v in (value if isinstance(value, tuple) else (value,)))
        elif value is True:
            out.append("--" + name.replace("_", "-"))
        else:
            v = ",".join(map(str, value)) if isinstance(value, tuple) else str(value)
            out.append("--" + name.replace("_", "-") + "=" + v)
    return out


def picture(rnd, width, height, channels):
    """Random pixels: noise, or ramps with a little noise; alpha, where
    there is one, often 0 or 255."""
    y, x = np.mgrid[0:height, 0:width]
    if rnd.random() < 0.5:
        base = np.stack([x * 255 // max(1, width - 1), y * 255 // max(1, height - 1),
                         (x + y) * 255 // max(1, width + height - 2), (x * y) % 256], axis=-1)
        noise = np.random.default_rng(rnd.randrange(1 << 30)).integers(-12, 13, base.shape)
        p = np.clip(base + noise, 0, 255).astype(np.uint8)
    else:
        p = np.random.default_rng(rnd.randrange(1 << 30)).integers(0, 256, (height, width, 4),
                                                                    dtype=np.uint8)
    p[..., 3][p[..., 3] < 40] = 0
    p[..., 3][p[..., 3] > 215] = 255
    return np.ascontiguousarray(p[..., :channels]) if channels > 1 else np.ascontiguousarray(p[..., 0])


def files(rnd, d):
    """Files of every kind, and the pixels the tool reads from each (None
    where only Pillow's reading of the file is compared)."""
    w, h = rnd.randint(1, 70), rnd.randint(1, 50)
    out = []
    rgb = picture(rnd, w, h, 3)
    Image.fromarray(rgb, "RGB").save(os.path.join(d, "rgb.bmp"))
    out.append(("bitmap, 24 bits", "rgb.bmp", rgb))
    paletted = Image.fromarray(rgb, "RGB").quantize(colors=rnd.choice([2, 16, 200]))
    paletted.save(os.path.join(d, "p.bmp"))
    out.append(("bitmap, 8 bits", "p.bmp", np.asarray(paletted.convert("RGB"))))
    bilevel = Image.fromarray(rgb, "RGB").convert("1")
    bilevel.save(os.path.join(d, "one.bmp"))
    out.append(("bitmap, 1 bit", "one.bmp", np.asarray(bilevel.convert("RGB"))))
    if "png" in KINDS:
        rgba = picture(rnd, w, h, 4)
        grey = picture(rnd, w, h, 1)
        la = picture(rnd, w, h, 2)
        for what, name, array, mode in [("PNG, RGB", "rgb.png", rgb, "RGB"),
                                        ("PNG, RGBA", "rgba.png", rgba, "RGBA"),
                                        ("PNG, grey", "l.png", grey, "L"),
                                        ("PNG, grey and alpha", "la.png", la, "LA")]:
            Image.fromarray(array, mode).save(os.path.join(d, name))
            out.append((what, name, array))
        paletted.save(os.path.join(d, "p.png"))
        out.append(("PNG, palette", "p.png", np.asarray(paletted.convert("RGB"))))
        # A palette with transparency: tRNS for its first entries.
        clear = paletted.copy()
        clear.info["transparency"] = bytes([0, 128, 255, 7])[:len(clear.getpalette()) // 3]
        clear.save(os.path.join(d, "pt.png"))
        out.append(("PNG, palette with tRNS", "pt.png", None))
    if "jpeg" in KINDS:
        Image.fromarray(rgb, "RGB").save(os.path.join(d, "rgb.jpg"), quality=rnd.choice([60, 95]))
        out.append(("JPEG", "rgb.jpg", None))
    return out


def options(rnd):
    """A random option set that the command takes without a mistake."""
    o = {}
    if rnd.random() < 0.4:
        o["w"] = rnd.choice([0, 1, rnd.randint(1, 120), 1100])
    if rnd.random() < 0.4:
        o["h"] = rnd.choice([0, 1, rnd.randint(1, 90)])
    for letter in "lrbt":
        if rnd.random() < 0.15:
            o[letter] = rnd.randint(-3, 80)
    if rnd.random() < 0.2:
        o["fit"] = True
    if rnd.random() < 0.2:
        o["L"] = tuple(rnd.randint(0, 128) for _ in range(3))
        o["H"] = tuple(rnd.randint(100, 255) for _ in range(3))
    if rnd.random() < 0.2:
        o["I"] = tuple(rnd.randint(8, 32) for _ in range(3))
    for letter in "RGB":
        if rnd.random() < 0.1:
            o[letter] = tuple(rnd.randint(0, 8) for _ in range(3))
    if rnd.random() < 0.75:
        o["palette"] = rnd.choice(PRESETS + ["panel.hex"])
        if o["palette"] == "spectra6" and rnd.random() < 0.5:
            o["match"] = "spectra6-measured"
    if rnd.random() < 0.6:
        o["dither"] = rnd.choice(METHODS)
    if rnd.random() < 0.25:
        o["space"] = rnd.choice(["srgb", "linear"])
    if rnd.random() < 0.25:
        o["strength"] = rnd.randint(0, 100)
    if rnd.random() < 0.25:
        o["serpentine"] = rnd.choice([True, False])
    if rnd.random() < 0.3:
        o["background"] = tuple(rnd.randrange(256) for _ in range(3))
    if rnd.random() < 0.2:
        o["format"] = rnd.choice(["core", "windows", "raw"] + (["png"] if "png" in KINDS else []))
        o["bits"] = 8
    if rnd.random() < 0.1:
        o["max_memory"] = rnd.randint(64, 1024)
    return o


def quantised(pixels, opts):
    """quantise's indices, colours and warnings."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        indices, colours = vandic.quantise(pixels, **opts)
    return indices, colours, [str(c.message) for c in caught if c.category is vandic.Warning]


def check_exact(rnd, d):
    for what, name, pixels in files(rnd, d):
        opts = options(rnd)
        args = ["-w", "0", "-h", "0"] + words(opts)
        out, err, status = command(args + ["--format=raw", "--bits=8", name, "out.raw"], d)
        trace = f"{what}, {args}"
        if status != 0:
            expect(False, f"{trace}: the command ended with {status}: {out}")
            continue
        written = pathlib.Path(d, "out.raw").read_bytes()
        warned, _, _ = command(args + ["--quiet", "--format=raw", "--bits=8", name, "out.raw"], d)
        cwd = os.getcwd()
        os.chdir(d)  # the palette file's name
        try:
            for source, given in [("array", pixels), ("Pillow", Image.open(name))]:
                if given is None:
                    continue
                indices, colours, caught = quantised(given, opts)
                expect(indices.dtype == np.uint8 and indices.ndim == 2, f"{trace}: indices' type")
                expect(indices.tobytes() == written, f"{trace}, {source}: indices differ")
                expect(caught == warned.splitlines(), f"{trace}, {source}: warnings {caught}, not {warned!r}")
                expect(all(len(c) == 3 for c in colours) and 2 <= len(colours) <= 256,
                       f"{trace}: colours {colours}")
        finally:
            os.chdir(cwd)


def check_mistakes(d):
    """ValueError and vandic.Error with the command's message and status."""
    px = np.zeros((4, 5, 3), np.uint8)
    Image.fromarray(px).save(os.path.join(d, "in.bmp"))
    pathlib.Path(d, "bad.gpl").write_text("GIMP Palette\nnot a colour\n")
    for opts in [{"palete": "acep7"}, {"dither": "floyd"}, {"bits": 3}, {"strength": 101},
                 {"background": "white"}, {"background": (1, 2)}, {"fit": 1}, {"format": "PNG"},
                 {"palette": True}, {"jobs": 4}, {"palette": "no such file"}, {"x": 1}, {"L": (1, 2)},
                 {"max_memory": 0}, {"palette": "grey16", "bits": 2}, {"palette": "grey16", "bits": 1,
                                                                       "format": "core"}]:
        # A letter without all its values would take the names as values.
        names = [] if any(len(name) == 1 for name in opts) else ["in.bmp", "out.raw"]
        want, _, status = command(words(opts) + names, d)
        try:
            vandic.quantise(px, **opts)
            expect(False, f"{opts}: no ValueError")
        except ValueError as e:
            expect(str(e) == want.rstrip("\n"), f"{opts}: {str(e)!r}, not {want!r}")
            expect(status == 1, f"{opts}: the command's status {status}")
    cwd = os.getcwd()
    os.chdir(d)
    try:
        for opts in [{"palette": "bad.gpl"}, {"palette": "bw", "match": "grey4"}]:
            want, _, status = command(words(opts) + ["in.bmp", "out.raw"], d)
            try:
                vandic.quantise(px, **opts)
                expect(False, f"{opts}: no vandic.Error")
            except vandic.Error as e:
                expect(str(e) == want.rstrip("\n"), f"{opts}: {str(e)!r}, not {want!r}")
                expect(e.status == status == 1, f"{opts}: status {e.status}, the command's {status}")
        for args in [("missing.bmp", "out.bmp"), ("in.bmp", "in.bmp"), ("in.bmp", "no/dir/out.bmp")]:
            out, err, status = command(list(args), d)
            try:
                vandic.convert(*args)
                expect(False, f"{args}: no vandic.Error")
            except vandic.Error as e:
                expect(out.endswith(str(e) + "\n") and str(e), f"{args}: {str(e)!r} in {out!r}")
                expect(e.status == status, f"{args}: status {e.status}, not {status}")
                expect(e.reason == err.rstrip("\n"), f"{args}: reason {e.reason!r}, not {err!r}")
                expect(e.report == out, f"{args}: report {e.report!r}")
        try:
            vandic.quantise(np.zeros((0, 3, 3), np.uint8))
            expect(False, "an empty picture: no vandic.Error")
        except vandic.Error as e:
            expect(str(e) == "picture has no pixels: <memory>", f"an empty picture: {e}")
        for bad in [np.zeros((4, 4, 3), np.float32), np.zeros((4, 4, 5), np.uint8),
                    np.zeros((4,), np.uint8), "pixels", 7]:
            try:
                vandic.quantise(bad)
                expect(False, f"{bad!r}: no TypeError")
            except TypeError:
                pass
    finally:
        os.chdir(cwd)


def check_images_and_arrays(rnd, d):
    """A Pillow image of any mode as its RGB or RGBA conversion; arrays of
    any strides as their packed copies; image() and convert()."""
    rgba = picture(rnd, 37, 23, 4)
    base = Image.fromarray(rgba, "RGBA")
    opts = {"palette": "acep7", "dither": "atkinson", "background": (20, 40, 60)}
    for mode in ["1", "L", "LA", "La", "P", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "I", "F",
                 "HSV", "LAB"]:
        try:
            image = base.convert(mode)
        except (ValueError, OSError):
            continue
        alpha = "A" in image.getbands() or "a" in image.getbands()
        want = np.asarray(image.convert("RGBA" if alpha else "RGB"))
        expect(np.array_equal(vandic.quantise(image, **opts)[0], vandic.quantise(want, **opts)[0]),
               f"a Pillow image of mode {mode}")
    p = base.convert("P")
    p.info["transparency"] = 3
    expect(np.array_equal(vandic.quantise(p, **opts)[0],
                          vandic.quantise(np.asarray(p.convert("RGBA")), **opts)[0]),
           "a P image with a transparent entry")
    grey = np.asarray(base.convert("L"))
    expect(np.array_equal(vandic.quantise(grey)[0], vandic.quantise(np.stack([grey] * 3, -1))[0]),
           "a grey array as its RGB")
    expect(np.array_equal(vandic.quantise(grey[..., None])[0], vandic.quantise(grey)[0]),
           "(height, width, 1) as (height, width)")
    big = picture(rnd, 90, 60, 4)
    for view in [big[5:40, 7:80], big[::-1], big[:, ::-1], big[::2, ::3], big[..., :3],
                 big[..., 2::-1], np.broadcast_to(big[:1], big.shape), big.transpose(1, 0, 2)]:
        expect(np.array_equal(vandic.quantise(view, **opts)[0],
                              vandic.quantise(np.ascontiguousarray(view), **opts)[0]),
               f"a view of strides {view.strides}")
    indices, colours = vandic.quantise(rgba, **opts)
    image = vandic.image(rgba, **opts)
    expect(image.mode == "P" and image.size == (37, 23), f"image(): {image}")
    expect(np.array_equal(np.asarray(image), indices), "image()'s indices")
    expect(image.getpalette()[:3 * len(colours)] == [c for rgb in colours for c in rgb],
           "image()'s palette")
    # convert(): the command's run and report, paths as os.PathLike too.
    src = os.path.join(d, "c.bmp")
    Image.fromarray(rgba[..., :3]).save(src)
    ext = ".png" if "png" in KINDS else ".bmp"
    first, second = os.path.join(d, "c1" + ext), os.path.join(d, "c2" + ext)
    want, _, _ = command(["-w", "30", "--palette=grey4", src, first], d)
    got = vandic.convert(pathlib.Path(src), pathlib.Path(second), w=30, palette="grey4")
    expect(got == want.replace(first, second), f"convert()'s report: {got!r}, not {want!r}")
    expect(pathlib.Path(first).read_bytes() == pathlib.Path(second).read_bytes(), "convert()'s file")
    inspected = vandic.convert(os.path.join(d, "c.bmp"), quiet=False, w=8)
    expect("input bitmap structure for " in inspected and "(null)" in inspected, "convert() inspects")
    expect(vandic.convert(os.path.join(d, "c.bmp"), quiet=True) == "", "quiet=True")


def check_threads(rnd):
    """Several conversions at once, each the same as alone."""
    jobs = [(picture(rnd, 200, 150, 3), {"palette": rnd.choice(PRESETS), "dither": rnd.choice(METHODS)})
            for _ in range(12)]
    alone = [vandic.quantise(p, **o)[0] for p, o in jobs]
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        together = list(pool.map(lambda job: vandic.quantise(job[0], **job[1])[0], jobs * 3))
    expect(all(np.array_equal(a, b) for a, b in zip(alone * 3, together)), "threads")


def check_docs():
    for f in [vandic, vandic.quantise, vandic.image, vandic.convert, vandic.Error, vandic.Warning]:
        expect(bool(f.__doc__) and len(f.__doc__) > 40, f"no docstring: {f}")
    expect(issubclass(vandic.Warning, UserWarning) and issubclass(vandic.Error, Exception), "classes")
    expect(vandic.__version__.count(".") == 2, "a version")


def main():
    rnd = random.Random(int(os.environ.get("VANDIC_TEST_SEED", "29")))
    with tempfile.TemporaryDirectory() as d:
        pathlib.Path(d, "panel.hex").write_text(HEX)
        for _ in range(60):
            check_exact(rnd, d)
        check_mistakes(d)
        check_images_and_arrays(rnd, d)
        check_threads(rnd)
        check_docs()
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
