"""The benchmark's Pillow peer: the job of a vandic run done with Pillow.
It crops and resizes by picking pixels (nearest), doubles the components
where the job's multipliers are 32, reduces to the tool's 16 output colours
with Floyd-Steinberg dithering (Pillow's only error diffusion; the tool
passes 6/16 of the error right, 6/16 down and 4/16 down-right) and writes
the 4-bit file the tool's way: the 26-byte header, the 16-entry colour
table of 3-byte entries, bottom-up lines padded to 4 bytes. Pillow writes
no 4-bit bitmaps itself.

    python3 bench/pillow_peer.py in.bmp out.bmp W H [WxH+X+Y|-] [multiplier]
"""
import struct
import sys

from PIL import Image

# The tool's output colour table, red, green, blue per entry.
COLOURS = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (128, 128, 128), (32, 32, 32), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def write4(im, path):
    """A palette picture of indices 0..15 as the tool's 4-bit file."""
    w, h = im.size
    stride = (w * 4 + 31) // 32 * 4
    head = struct.pack("<2sIhhII4H", b"BM", 74 + stride * h, 0, 0, 74, 12, w, h, 1, 4)
    table = bytes(c for r, g, b in COLOURS for c in (b, g, r))
    # Pillow's raw encoder packs two indices a byte, high nibble first, pads
    # each line to the stride and, with a negative step, puts the bottom first.
    pixels = im.tobytes("raw", ("P;4", stride, -1))
    with open(path, "wb") as f:
        f.write(head + table + pixels)


def main(src, dst, w, h, rect="-", mult="1"):
    im = Image.open(src).convert("RGB")
    box = None
    if rect != "-":
        size, x, y = rect.split("+")
        cw, ch = map(int, size.split("x"))
        box = (int(x), int(y), int(x) + cw, int(y) + ch)
    im = im.resize((int(w), int(h)), Image.Resampling.NEAREST, box=box)
    if int(mult) != 1:
        im = im.point([min(255, v * int(mult)) for v in range(256)] * 3)
    palette = Image.new("P", (1, 1))
    palette.putpalette([c for rgb in COLOURS for c in rgb])
    write4(im.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG), dst)


if __name__ == "__main__":
    main(*sys.argv[1:])
