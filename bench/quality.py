#!/usr/bin/python3
"""How near the palette path's pictures look to their photos, against the
peers': five photographs, each at its own size (at most 1024 wide), reduced
to grey16, acep7 and bw by Floyd-Steinberg dithering by vandic (in sRGB
values and in linear light), ImageMagick (-dither FloydSteinberg -remap) and
Pillow (quantize with the palette, dither FLOYDSTEINBERG). Input and output
are both blurred by a Gaussian of sigma 1.5 pixels in linear light (what the
eye sees from a step away, roughly), and the mean OKLab distance between
them is the error, in OKLab units (1 is black to white). Prints one
Markdown table, and for each palette whether the better of vandic's two
spaces is at most the best peer's error on every photo.

    bench/quality.py [VANDIC]     (default: build-bench/vandic, then build/vandic)

Needs numpy, scipy, Pillow and scikit-image (Debian: python3-numpy,
python3-scipy, python3-pil, python3-skimage) and ImageMagick's convert. The
photos come with those packages:
  astronaut  skimage.data.astronaut(): Eileen Collins, NASA (public domain), 512 x 512
  chelsea    skimage.data.chelsea(): a cat, Stefan van der Walt (CC0), 451 x 300
  coffee     skimage.data.coffee(): a cup of coffee, Rachel Michetti (CC0), 600 x 400
  rocket     skimage.data.rocket(): a launch, SpaceX (CC0), 640 x 427
  face       scipy.misc.face(): a raccoon's face (shipped with SciPy), 1024 x 768
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.misc
import scipy.ndimage
import skimage.data
from PIL import Image

PALETTES = {
    "grey16": [(v, v, v) for v in range(0, 256, 17)],
    "acep7": [(0, 0, 0), (255, 255, 255), (0, 255, 0), (0, 0, 255), (255, 0, 0), (255, 255, 0),
              (255, 128, 0)],
    "bw": [(0, 0, 0), (255, 255, 255)],
}


def Photos():
    return [("astronaut", skimage.data.astronaut()), ("chelsea", skimage.data.chelsea()),
            ("coffee", skimage.data.coffee()), ("rocket", skimage.data.rocket()),
            ("face", scipy.misc.face())]  # scipy.datasets.face() in later SciPy


def Linear(rgb8):
    u = rgb8.astype(np.float64) / 255.0
    return np.where(u <= 0.04045, u / 12.92, ((u + 0.055) / 1.055) ** 2.4)


def OkLab(lin):
    r, g, b = lin[..., 0], lin[..., 1], lin[..., 2]
    l = np.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b)
    m = np.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b)
    s = np.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b)
    return np.stack([0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                     1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                     0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s], axis=-1)


def Seen(rgb8):
    """The picture blurred in linear light, in OKLab."""
    return OkLab(scipy.ndimage.gaussian_filter(Linear(rgb8), sigma=(1.5, 1.5, 0), mode="reflect"))


def Error(photo_seen, rgb8):
    return float(np.mean(np.linalg.norm(photo_seen - Seen(rgb8), axis=-1)))


def Rgb(path):
    return np.asarray(Image.open(path).convert("RGB"))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    vandic = argv[1] if len(argv) > 1 else next(
        (p for p in (os.path.join(here, "..", b, "vandic") for b in ("build-bench", "build"))
         if os.path.exists(p)), None)
    if vandic is None:
        sys.exit("bench/quality.py: no vandic built (give its path)")
    work = tempfile.mkdtemp()
    rows, verdict = [], {p: True for p in PALETTES}
    for name, rgb in Photos():
        h, w = rgb.shape[:2]
        src = os.path.join(work, name + ".bmp")
        Image.fromarray(rgb).save(src)  # 24 bits, 40-byte header
        seen = Seen(rgb)
        for pal, colours in PALETTES.items():
            ppm = os.path.join(work, pal + ".ppm")
            with open(ppm, "w") as f:
                f.write("P3\n%d 1\n255\n%s\n" % (len(colours), " ".join("%d %d %d" % c for c in colours)))
            errs = {}
            for space in ("srgb", "linear"):
                out = os.path.join(work, "v.png")
                subprocess.run([vandic, "-w", "0", "-h", "0", "--quiet", "--palette=" + pal,
                                "--dither=floyd-steinberg", "--space=" + space, src, out], check=True)
                errs[space] = Error(seen, Rgb(out))
            out = os.path.join(work, "im.png")
            subprocess.run(["/usr/bin/convert", src, "-dither", "FloydSteinberg", "-remap", ppm, out],
                           check=True)
            errs["ImageMagick"] = Error(seen, Rgb(out))
            p = Image.new("P", (1, 1))
            p.putpalette([c for rgb3 in colours for c in rgb3])
            q = Image.open(src).convert("RGB").quantize(palette=p, dither=Image.Dither.FLOYDSTEINBERG)
            errs["Pillow"] = Error(seen, np.asarray(q.convert("RGB")))
            ours, peer = min(errs["srgb"], errs["linear"]), min(errs["ImageMagick"], errs["Pillow"])
            verdict[pal] = verdict[pal] and ours <= peer
            rows.append("| %s (%dx%d) | %s | %.4f | %.4f | %.4f | %.4f | %s |" % (
                name, w, h, pal, errs["srgb"], errs["linear"], errs["ImageMagick"], errs["Pillow"],
                "yes" if ours <= peer else "no (%.1f %% more)" % (100 * (ours / peer - 1))))
    print("| photo | palette | vandic srgb | vandic linear | ImageMagick | Pillow | vandic's better at most the best peer's |")
    print("|---|---|---|---|---|---|---|")
    for r in sorted(rows, key=lambda r: list(PALETTES).index(r.split(" | ")[1])):
        print(r)
    print()
    for pal, ok in verdict.items():
        print("%s: %s" % (pal, "at most the best peer's error on every photo" if ok else "NOT on every photo"))


if __name__ == "__main__":
    main(sys.argv)
