#!/usr/bin/env python3
"""The palette path held to its model, index for index.

For every case, a random 24-bit bitmap (26-byte layout) is converted by the
tool into a raw file of one byte a pixel (--format=raw --bits=8, top line
first), and the same pixels, cropped and scaled as the tool picks them
(output line k from crop line floor(k * cropheight / outH), column x from
crop column floor(x * cropwidth / outW)), go through tools/palette_model.py,
the slow plain statement of the matching, diffusion and ordered rules. The
cases cover every method, several palettes (presets and files, with unused
entries and measured match colours), both spaces, strengths, serpentine
lines, crops and scaling, the multipliers and the rgbi method's shares. A
few cases are also written in the other layouts, whose pixels must be the
raw file's (read back with Pillow where it is installed).

  palette_model_test.py VANDIC
"""

import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import palette_model as pm  # noqa: E402

try:
    from PIL import Image
except ImportError:  # the layouts' check is left out, saying so
    Image = None


def Picture(rnd, width, height, smooth):
    """Lines bottom first of (r, g, b): noise, or gradients with a little noise."""
    lines = []
    for y in range(height):
        line = []
        for x in range(width):
            if smooth:
                c = (x * 255 // max(1, width - 1), y * 255 // max(1, height - 1),
                     (x + y) * 255 // max(1, width + height - 2))
                c = tuple(max(0, min(255, v + rnd.randint(-12, 12))) for v in c)
            else:
                c = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
            line.append(c)
        lines.append(line)
    return lines


def Picked(lines, crop, out_w, out_h):
    """The pixels the tool takes for an output of out_w by out_h from crop
    (left, bottom, right, top, inclusive), bottom line first."""
    left, bottom, right, top = crop
    cw, ch = right - left + 1, top - bottom + 1
    return [[lines[bottom + k * ch // out_h][left + x * cw // out_w] for x in range(out_w)]
            for k in range(out_h)]


def HexFile(entries):
    return "".join("-\n" if e is None else "#%02x%02X%02x\r\n" % e for e in entries)


# Palette files of the cases: an unused entry in the middle (so indices skip
# one), a measured match for it, and a large palette of random colours.
RANDOM = random.Random(26)
FILES = {
    "five.hex": [(0, 0, 0), (250, 250, 245), None, (200, 30, 20), (20, 60, 200)],
    "five-measured.hex": [(12, 10, 14), (190, 188, 170), (90, 90, 90), None, (30, 50, 120)],
    "wide.hex": [tuple(RANDOM.randrange(256) for _ in range(3)) for _ in range(40)],
}


def Palette(name, directory):
    """(entries as the model takes them, unused set) for a preset or a file."""
    if name in FILES:
        entries = FILES[name]
    else:
        entries = pm.PRESETS[name]
    colours = [(0, 0, 0) if e is None else e for e in entries]
    return colours, {k for k, e in enumerate(entries) if e is None}


DIFFUSING = list(pm.KERNELS)
ORDERED = list(pm.BAYER)


def Cases():
    rnd = random.Random(2026)
    cases = []
    palettes = ["grey16", "acep7", "bw", "bwr", "grey4", "spectra6", "ega", "rgbi",
                "five.hex", "wide.hex"]
    methods = ["rgbi", *DIFFUSING, *ORDERED, "none"]
    # Every method with every palette, in sRGB, whole picture at its size.
    # (The rgbi palette under the rgbi method alone is the sixteen colours'
    # own rules, which the model leaves out.)
    for method in methods:
        for palette in palettes:
            if (palette, method) != ("rgbi", "rgbi"):
                cases.append({"palette": palette, "method": method})
    # Spaces, strengths, serpentine, matches, crops, scaling, multipliers.
    for i in range(90):
        case = {
            "palette": rnd.choice(palettes + ["spectra6"]),
            "method": rnd.choice(methods),
            "space": rnd.choice(["srgb", "linear"]),
            "strength": rnd.choice([0, 1, 37, 50, 99, 100]),
            "serpentine": rnd.random() < 0.5,
        }
        if rnd.random() < 0.4:
            case["crop"] = True
        if rnd.random() < 0.3:
            case["mult"] = (rnd.choice([8, 16, 20, 32]), rnd.choice([16, 12]), rnd.choice([16, 24]))
        if case["method"] == "rgbi" and rnd.random() < 0.6:
            case["shares"] = tuple(tuple(rnd.choice([0, 3, 6, 8, 16, -4]) for _ in range(3))
                                   for _ in range(3))
        cases.append(case)
    # Measured match colours: the preset beside its palette, and a file.
    for method in ["floyd-steinberg", "atkinson", "bayer4", "jarvis", "none"]:
        for space in ["srgb", "linear"]:
            cases.append({"palette": "spectra6", "match": "spectra6-measured", "method": method,
                          "space": space, "serpentine": method == "jarvis"})
            cases.append({"palette": "five.hex", "match": "five-measured.hex", "method": method,
                          "space": space})
    # The rgbi palette under the rule, because of one option each.
    for option in [{"space": "srgb"}, {"strength": 100}, {"serpentine": True},
                   {"match": "rgbi"}]:
        cases.append({"palette": "rgbi", "method": None, **option})
    # Wider than 1024 columns (--max-width), shares reaching left and right
    # across the whole line, scaled up and one to one.
    for method, palette, extra in [("floyd-steinberg", "acep7", {}),
                                   ("jarvis", "grey16", {"serpentine": True}),
                                   ("atkinson", "spectra6", {"space": "linear"}),
                                   ("bayer8", "ega", {}), ("rgbi", "bwr", {}),
                                   ("stucki", "rgbi", {"strength": 37})]:
        cases.append({"palette": palette, "method": method, "wide": True, **extra})
    return cases


def Run(vandic, args, cwd):
    return subprocess.run([vandic, *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    vandic = os.path.abspath(sys.argv[1])
    rnd = random.Random(7)
    passed = failed = 0
    layouts_checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, entries in FILES.items():
            with open(os.path.join(tmp, name), "w", newline="") as f:
                f.write(HexFile(entries))
        for n, case in enumerate(Cases()):
            width, height = rnd.randint(1, 33), rnd.randint(1, 21)
            if case.get("wide"):
                width, height = rnd.randint(1025, 1300), rnd.randint(2, 3)
            lines = Picture(rnd, width, height, smooth=rnd.random() < 0.5)
            pm.WriteBitmap(os.path.join(tmp, "in.bmp"), lines)
            crop = (0, 0, width - 1, height - 1)
            args = []
            if case.get("crop") and width > 1 and height > 1:
                left, bottom = rnd.randrange(width - 1), rnd.randrange(height - 1)
                crop = (left, bottom, rnd.randrange(left + 1, width),
                        rnd.randrange(bottom + 1, height))
                args += ["-l", str(crop[0]), "-b", str(crop[1]), "-r", str(crop[2]),
                         "-t", str(crop[3])]
            if case.get("wide"):
                out_w, out_h = rnd.choice([width, rnd.randint(1025, 2100)]), height
                args += ["--max-width=%d" % out_w]
            elif case.get("crop") or rnd.random() < 0.3:
                out_w, out_h = rnd.randint(1, 40), rnd.randint(1, 25)
            else:
                out_w, out_h = width, height
            args += ["-w", str(out_w), "-h", str(out_h)]
            mult = case.get("mult", (16, 16, 16))
            if "mult" in case:
                args += ["-I", *map(str, mult)]
            shares = case.get("shares", pm.RGBISHARES)
            if "shares" in case:
                for letter, s in zip("RGB", shares):
                    args += ["-" + letter, *map(str, s)]
            args.append("--palette=" + case["palette"])
            if case.get("match"):
                args.append("--match=" + case["match"])
            if case["method"] is not None:
                args.append("--dither=" + case["method"])
            for option in ("space", "strength"):
                if option in case:
                    args.append("--%s=%s" % (option, case[option]))
            if case.get("serpentine"):
                args.append("--serpentine")

            colours, unused = Palette(case["palette"], tmp)
            match = None
            if case.get("match"):
                match, munused = Palette(case["match"], tmp)
                unused = unused | munused
            method = case["method"] or "rgbi"
            want = pm.model(Picked(lines, crop, out_w, out_h), colours, match, unused, method,
                            case.get("space", "srgb"), case.get("strength", 100),
                            case.get("serpentine", False), mult, shares)
            want_bytes = bytes(k for line in reversed(want) for k in line)

            r = Run(vandic, ["--quiet", "--format=raw", "--bits=8", *args, "in.bmp", "out.raw"],
                    tmp)
            got = b""
            if os.path.exists(os.path.join(tmp, "out.raw")):
                with open(os.path.join(tmp, "out.raw"), "rb") as f:
                    got = f.read()
                os.remove(os.path.join(tmp, "out.raw"))
            what = "case %d: vandic %s" % (n, " ".join(args))
            if r.returncode != 0 or got != want_bytes:
                failed += 1
                print("FAILED", what, "status", r.returncode, r.stdout.decode(errors="replace"))
                if len(got) == len(want_bytes):
                    at = next(i for i in range(len(got)) if got[i] != want_bytes[i])
                    print("  first difference at byte %d (line %d from the top, column %d): "
                          "%d, model %d" % (at, at // out_w, at % out_w, got[at], want_bytes[at]))
                continue

            # Every few cases, the other layouts hold the same indices.
            if Image is not None and n % 7 == 0:
                for layout in ("png", "windows", "core"):
                    name = "out." + layout
                    r = Run(vandic, ["--quiet", "--format=" + layout, *args, "in.bmp", name],
                            tmp)
                    if b"not written by this build" in r.stdout:
                        continue  # a build without libspng
                    try:
                        with Image.open(os.path.join(tmp, name)) as im:
                            im.load()
                            pixels = bytes(im.getdata()) if im.mode == "P" else None
                            if im.mode == "1":  # Pillow opens 1-bit bitmaps so
                                pixels = bytes(1 if v else 0 for v in im.getdata())
                    except OSError as e:
                        pixels = str(e)
                    if r.returncode != 0 or pixels != want_bytes:
                        failed += 1
                        print("FAILED", what, "in the %s layout:" % layout, r.returncode,
                              pixels if isinstance(pixels, str) else "other pixels")
                        break
                    layouts_checked += 1
                else:
                    passed += 1
                continue
            passed += 1
    if Image is None:
        print("Pillow is not installed: the other layouts were not read back")
    print("%d passed, %d failed (%d layouts read back)" % (passed, failed, layouts_checked))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
