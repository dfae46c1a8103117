"""The library's benchmark (bench/library.sh): vandic.quantise of J2's
1024 x 1024 picture in memory against the command's J2 less its start-up
(J0), and against Pillow's quantize(palette=..., dither=FLOYDSTEINBERG) on
the same array and palette (grey16, acep7), in interleaved rounds.

    python3 bench/library.py MODULE_DIR VANDIC j0.bmp j2.bmp ROUNDS

Each round times the command by hyperfine (J0, J2, and J2 with each
palette) and each call in this process by timeit (the best of a few
repeats of a few calls, as a call takes milliseconds); a figure is the
median of the rounds', and a ratio the median of the rounds' ratios.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import timeit

sys.path.insert(0, sys.argv[1])
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import vandic  # noqa: E402

VANDIC, J0, J2, ROUNDS = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
PALETTES = ["rgbi", "grey16", "acep7"]


def palette_image(name):
    """The preset's colours as a Pillow palette image: vandic.image's."""
    return vandic.image(np.zeros((1, 2, 3), np.uint8), palette=name)


def hyperfine(commands, out):
    subprocess.run(["hyperfine", "-N", "-w", "3", "-r", "20", "--export-json", out] + commands,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return [r["median"] for r in json.load(f)["results"]]


def call(f, number=5, repeat=7):
    return min(timeit.repeat(f, number=number, repeat=repeat)) / number


def main():
    pixels = np.asarray(Image.open(J2).convert("RGB"))
    image = Image.fromarray(pixels)
    palettes = {name: palette_image(name) for name in PALETTES}
    rows = {}

    def note(name, value):
        rows.setdefault(name, []).append(value)

    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out.bmp")
        for _ in range(ROUNDS):
            load = os.getloadavg()[0]
            j0, j2, *jp = hyperfine(
                [f"{VANDIC} -w 8 -h 8 {J0} {out}", f"{VANDIC} -w 1024 -h 1024 {J2} {out}"] +
                [f"{VANDIC} -w 1024 -h 1024 --palette={p} {J2} {out}" for p in PALETTES],
                os.path.join(d, "times.json"))
            q = call(lambda: vandic.quantise(pixels))
            note("load", load)
            note("J0", j0)
            note("J2", j2)
            note("quantise", q)
            note("quantise / (J2 - J0)", q / (j2 - j0))
            for p, t in zip(PALETTES, jp):
                qp = call(lambda: vandic.quantise(pixels, palette=p), 2, 5)
                pil = call(lambda: image.quantize(palette=palettes[p],
                                                  dither=Image.Dither.FLOYDSTEINBERG), 2, 5)
                note(f"J2 --palette={p}", t)
                note(f"quantise palette={p}", qp)
                note(f"Pillow quantize, {p}", pil)
                note(f"Pillow / quantise, {p}", pil / qp)
                note(f"quantise / (J2 - J0), {p}", qp / (t - j0))
    for name, values in rows.items():
        m = statistics.median(values)
        if "/" in name or name == "load":
            shown, span = f"{m:.2f}", f"{min(values):.2f} to {max(values):.2f}"
        else:
            shown, span = f"{m * 1e3:.2f} ms", f"{min(values) * 1e3:.2f} to {max(values) * 1e3:.2f} ms"
        print(f"| {name} | {shown} | {span} |")


if __name__ == "__main__":
    main()
