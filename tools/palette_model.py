#!/usr/bin/env python3
"""The palette rules of vandic, written out slowly and plainly, to check the
tool's output against index for index.

What it models: matching every pixel to the nearest entry of a palette
(in sRGB values or in linear light), error diffusion by each method's table
of shares, the ordered Bayer methods, serpentine lines, --strength, unused
entries. What it leaves out: the 16-colour rule itself (thresholds, the
dark-grey rule, 16-bit wrapping), which is the tool's default path with the
rgbi palette and nothing else asked; with any of --space, --strength,
--match, --serpentine, or any other method, the sixteen colours go through
the rules below like any palette, and so they do here.

LINE ORDER. Lines are counted as the pass makes them: orow 0 is the BOTTOM
line of the picture, made first, which is also the first line stored in a
bitmap. `src` and the result are lists of lines in that order. A share
(dx, dy) goes to line orow + dy, the line above in the picture. Columns are
counted from the left, 0 to outW - 1, on every line, serpentine or not.

THE RULES, per pixel, per component (red, green, blue):
- s = trunc(wrap16(c * MULT) / 16), clamped to 0..255, as the tool scales
  a source component c today (its -I multipliers, in sixteenths).
- working value: s in srgb; L[s] in linear, L[s] = floor(4095 * f(s / 255)
  + 0.5) in double precision, f the sRGB decoding curve.
- v = working value + the error that has arrived at the pixel (32 bits);
  for the Bayer methods v = working value + the offset o_c of the pixel's
  place in the matrix, and no error is ever carried.
- c = v clamped to 0..255 (srgb) or 0..4095 (linear).
- the chosen entry k is the one of least sum of w * (c - m_k)^2, weights
  299, 587, 114 (srgb) or 54, 183, 19 (linear), m_k the match colour in the
  same space; unused entries are never chosen, ties go to the lowest k.
- e = trunc((c - m_k) * S / 100), S the strength, from the clamped c;
  each neighbour (dx, dy, w) gets trunc(e * w / divisor), each share from e
  on its own; shares off the columns 0..outW - 1 or on a line at or past
  outH are dropped.
- serpentine: odd lines (orow 1, 3, ...) run right to left and every share
  goes to x - dx instead of x + dx (the same lines below, mirrored).
- Bayer: M2 = [[0, 2], [3, 1]], M2n = [[4M, 4M + 2], [4M + 3, 4M + 1]];
  o_c = trunc((2 M[orow mod n][x mod n] + 1) R_c / (2 n^2)) - trunc(R_c / 2),
  R_c = 256 / (L_c - 1) (integer division), L_c the number of distinct
  values component c takes among the match colours that can be chosen, and
  256 when they all share one (R_c is then 1 and every offset 0); 16 R_c in
  linear. Serpentine and strength change nothing for Bayer or none.

Every division truncates toward zero (TruncDiv), never Python's floor.

Command line:
  palette_model.py IN.bmp --palette=NAME|FILE [--match=NAME|FILE]
      [--dither=METHOD] [--space=srgb|linear] [--strength=N] [--serpentine]
      [--mult=R,G,B] [--rgbi-shares=RX,RY,RZ,GX,GY,GZ,BX,BY,BZ]
reads a 24-bit bitmap of the 26-byte layout and prints the indices of the
picture converted at its own size (the tool's -w 0 -h 0), the bottom line
first, one line of text a line, space separated. Files are read only in the
one-colour-a-line kind (RRGGBB, #RRGGBB, - for unused).
  palette_model.py --self-test
checks the model against cases worked by hand.
"""

import contextlib
import io
import math
import os
import struct
import sys
import tempfile

# --- Integer arithmetic as the tool does it ---------------------------------


def TruncDiv(a, b):
    """a / b truncated toward zero, as C's '/' (Python's // floors)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def Wrap16(x):
    return ((x + 0x8000) & 0xFFFF) - 0x8000


def Wrap32(x):
    return ((x + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def Clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def ScaleComponent(c, mult):
    """The source component as the tool scales it: 16-bit product, then /16."""
    return Clamp(Wrap16(TruncDiv(Wrap16(c * mult), 16)), 0, 255)


def Decode(u):
    return u / 12.92 if u <= 0.04045 else ((u + 0.055) / 1.055) ** 2.4


# L[s]: the linear-light value of an 8-bit sRGB value, 0 to 4095.
LINEAR = [math.floor(4095.0 * Decode(s / 255.0) + 0.5) for s in range(256)]

SPACES = {
    # name: (table from 8 bits to the working value, top of the clamp, weights)
    "srgb": (list(range(256)), 255, (299, 587, 114)),
    "linear": (LINEAR, 4095, (54, 183, 19)),
}

# --- Methods -----------------------------------------------------------------

# Shares as (dx, dy, weight), and the divisor.
KERNELS = {
    "floyd-steinberg": (16, [(1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)]),
    "false-floyd-steinberg": (8, [(1, 0, 3), (0, 1, 3), (1, 1, 2)]),
    "jarvis": (48, [(1, 0, 7), (2, 0, 5),
                    (-2, 1, 3), (-1, 1, 5), (0, 1, 7), (1, 1, 5), (2, 1, 3),
                    (-2, 2, 1), (-1, 2, 3), (0, 2, 5), (1, 2, 3), (2, 2, 1)]),
    "stucki": (42, [(1, 0, 8), (2, 0, 4),
                    (-2, 1, 2), (-1, 1, 4), (0, 1, 8), (1, 1, 4), (2, 1, 2),
                    (-2, 2, 1), (-1, 2, 2), (0, 2, 4), (1, 2, 2), (2, 2, 1)]),
    "burkes": (32, [(1, 0, 8), (2, 0, 4),
                    (-2, 1, 2), (-1, 1, 4), (0, 1, 8), (1, 1, 4), (2, 1, 2)]),
    "sierra": (32, [(1, 0, 5), (2, 0, 3),
                    (-2, 1, 2), (-1, 1, 4), (0, 1, 5), (1, 1, 4), (2, 1, 2),
                    (-1, 2, 2), (0, 2, 3), (1, 2, 2)]),
    "sierra2": (16, [(1, 0, 4), (2, 0, 3),
                     (-2, 1, 1), (-1, 1, 2), (0, 1, 3), (1, 1, 2), (2, 1, 1)]),
    "sierra-lite": (4, [(1, 0, 2), (-1, 1, 1), (0, 1, 1)]),
    "atkinson": (8, [(1, 0, 1), (2, 0, 1), (-1, 1, 1), (0, 1, 1), (1, 1, 1), (0, 2, 1)]),
}
BAYER = {"bayer2": 2, "bayer4": 4, "bayer8": 8}
# "rgbi": the 16-colour rule's shares, per component, in sixteenths:
# PROPX to (+1, 0), PROPY to (0, +1), PROPZ to (+1, +1) (the tool's -R, -G,
# -B), each trunc(e * PROP / 16) from e on its own.
METHODS = ["rgbi", *KERNELS, *BAYER, "none"]
RGBISHARES = ((6, 6, 4), (6, 6, 4), (6, 6, 4))


def RgbiKernel(shares):
    """Per component: the divisor and the (dx, dy, weight) shares."""
    return [(16, [(1, 0, x), (0, 1, y), (1, 1, z)]) for (x, y, z) in shares]


def BayerMatrix(n):
    m = [[0, 2], [3, 1]]
    while len(m) < n:
        k = len(m)
        big = [[0] * (2 * k) for _ in range(2 * k)]
        for i in range(k):
            for j in range(k):
                big[i][j] = 4 * m[i][j]
                big[i][j + k] = 4 * m[i][j] + 2
                big[i + k][j] = 4 * m[i][j] + 3
                big[i + k][j + k] = 4 * m[i][j] + 1
        m = big
    return m


def BayerOffsets(n, match, usable, space):
    """offsets[comp][row][col] for the matrix of size n."""
    m = BayerMatrix(n)
    offsets = []
    for comp in range(3):
        levels = len({match[k][comp] for k in usable})
        if levels == 1:
            levels = 256
        r = 256 // (levels - 1)
        if space == "linear":
            r *= 16
        offsets.append([[TruncDiv((2 * m[i][j] + 1) * r, 2 * n * n) - TruncDiv(r, 2)
                         for j in range(n)] for i in range(n)])
    return offsets


# --- The model ---------------------------------------------------------------


def model(src, palette, match=None, unused=None, method="floyd-steinberg", space="srgb",
          strength=100, serpentine=False, mult=(16, 16, 16), shares=RGBISHARES):
    """The indices of a picture converted by the palette rules.

    src: a list of lines, each a list of (r, g, b) 8-bit tuples, orow 0 (the
      BOTTOM line of the picture) first, already at the output size.
    palette: the entries as (r, g, b); the index of entry k is k.
    match: the colours compared with, entry for entry (default: palette);
      the palette's own colours play no part in the choice.
    unused: the entries never chosen (a collection of k), whichever of the
      palette and the match marks them.
    shares: the rgbi method's (PROPX, PROPY, PROPZ) of red, green, blue.
    Returns a list of lines of indices in the order of src.
    """
    match = palette if match is None else match
    if len(match) != len(palette):
        raise ValueError("the match colours are not one for each palette entry")
    unused = set(unused or ())
    usable = [k for k in range(len(palette)) if k not in unused]
    if not usable:
        raise ValueError("no entry can be chosen")
    if method not in METHODS:
        raise ValueError("no method " + method)
    if not 0 <= strength <= 100:
        raise ValueError("strength is 0 to 100")
    table, top, weights = SPACES[space]
    m = [tuple(table[v] for v in match[k]) for k in range(len(match))]
    height = len(src)
    width = len(src[0]) if height else 0

    if method == "rgbi":
        kernels = RgbiKernel(shares)
    elif method in KERNELS:
        kernels = [KERNELS[method]] * 3
    else:
        kernels = None
    offsets = BayerOffsets(BAYER[method], match, usable, space) if method in BAYER else None
    n = BAYER.get(method, 1)

    err = [[[0, 0, 0] for _ in range(width)] for _ in range(height)]
    out = [[0] * width for _ in range(height)]
    for orow in range(height):
        backwards = serpentine and orow % 2 == 1
        columns = range(width - 1, -1, -1) if backwards else range(width)
        for x in columns:
            c = []
            for comp in range(3):
                w = table[ScaleComponent(src[orow][x][comp], mult[comp])]
                if offsets is not None:
                    v = w + offsets[comp][orow % n][x % n]
                else:
                    v = Wrap32(w + err[orow][x][comp])
                c.append(Clamp(v, 0, top))
            best, bestd = None, None
            for k in usable:
                d = sum(weights[comp] * (c[comp] - m[k][comp]) ** 2 for comp in range(3))
                if bestd is None or d < bestd:
                    best, bestd = k, d
            out[orow][x] = best
            if kernels is None:
                continue
            for comp in range(3):
                e = TruncDiv((c[comp] - m[best][comp]) * strength, 100)
                divisor, kernel = kernels[comp]
                for dx, dy, weight in kernel:
                    tx = x - dx if backwards else x + dx
                    ty = orow + dy
                    if 0 <= tx < width and ty < height:
                        err[ty][tx][comp] = Wrap32(err[ty][tx][comp] +
                                                   TruncDiv(e * weight, divisor))
    return out


# --- Palettes ----------------------------------------------------------------

UNUSED = None  # an unused entry in the presets below


def Hex(*entries):
    return [UNUSED if e is UNUSED else ((e >> 16) & 255, (e >> 8) & 255, e & 255)
            for e in entries]


# The sixteen colours of the 16-colour rule, in their order (dark grey 8).
RGBI = Hex(0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
           0x202020, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF)

PRESETS = {
    "rgbi": RGBI,
    "grey16": [(17 * k,) * 3 for k in range(16)],
    "grey4": [(85 * k,) * 3 for k in range(4)],
    "bw": Hex(0x000000, 0xFFFFFF),
    "bwr": Hex(0x000000, 0xFFFFFF, 0xFF0000),
    "acep7": Hex(0x000000, 0xFFFFFF, 0x00FF00, 0x0000FF, 0xFF0000, 0xFFFF00, 0xFF8000),
    "spectra6": Hex(0x000000, 0xFFFFFF, 0xFFFF00, 0xFF0000, UNUSED, 0x0000FF, 0x00FF00),
    "ega": Hex(0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF),
    "spectra6-measured": Hex(0x020202, 0xB3B6AB, 0xC9B800, 0x750A00, UNUSED, 0x002F6B,
                             0x214528),
}


def Entries(entries):
    """(colours, unused): unused entries black, as written."""
    colours = [(0, 0, 0) if e is UNUSED else e for e in entries]
    return colours, {k for k, e in enumerate(entries) if e is UNUSED}


def LoadPalette(name):
    """A preset, or a file of one colour a line."""
    if name in PRESETS:
        return Entries(PRESETS[name])
    entries = []
    with open(name, "rb") as f:
        for number, raw in enumerate(f.read().decode("latin-1").split("\n"), 1):
            s = raw.strip(" \t\r")
            if not s:
                continue
            if s == "-":
                entries.append(UNUSED)
                continue
            h = s[1:] if s.startswith("#") else s
            if len(h) != 6 or any(ch not in "0123456789abcdefABCDEF" for ch in h):
                raise ValueError("%s, line %d: not a colour the model reads" % (name, number))
            entries.append(Hex(int(h, 16))[0])
    if not 2 <= len(entries) <= 256:
        raise ValueError("a palette has 2 to 256 colours: " + name)
    return Entries(entries)


# --- Bitmaps -----------------------------------------------------------------


def ReadBitmap(path):
    """The lines of a 24-bit bitmap of the 26-byte layout, bottom line first."""
    with open(path, "rb") as f:
        data = f.read()
    (wtype, _size, _hx, _hy, offset, cbfix, width, height, _planes,
     bits) = struct.unpack_from("<HIhhIIHHHH", data, 0)
    if wtype != 0x4D42 or cbfix != 12 or bits != 24:
        raise ValueError(path + ": not a 24-bit bitmap of the 26-byte layout")
    if width > 1024:
        raise ValueError(path + ": wider than the 1024 columns of an output")
    linelen = ((width * 24 + 7) // 8 + 3) & ~3
    lines = []
    for row in range(height):
        at = offset + row * linelen
        line = data[at:at + 3 * width]
        if len(line) < 3 * width:
            raise ValueError(path + ": ends inside its lines")
        lines.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(width)])
    return lines


def WriteBitmap(path, lines):
    """The reverse, for the self-test."""
    height, width = len(lines), len(lines[0])
    linelen = ((width * 24 + 7) // 8 + 3) & ~3
    body = b""
    for line in lines:
        row = b"".join(bytes((b, g, r)) for (r, g, b) in line)
        body += row + b"\0" * (linelen - len(row))
    header = struct.pack("<HIhhIIHHHH", 0x4D42, 26 + len(body), 0, 0, 26, 12, width, height,
                         1, 24)
    with open(path, "wb") as f:
        f.write(header + body)


# --- Command line --------------------------------------------------------------


def Main(argv):
    options = {"--dither": None, "--space": None, "--strength": None, "--match": None,
               "--palette": None, "--mult": None, "--rgbi-shares": None}
    serpentine = False
    inputs = []
    for arg in argv:
        name, _, value = arg.partition("=")
        if arg == "--serpentine":
            serpentine = True
        elif name in options and "=" in arg:
            options[name] = value
        elif arg.startswith("-"):
            raise SystemExit("unknown option " + arg)
        else:
            inputs.append(arg)
    if len(inputs) != 1 or options["--palette"] is None:
        raise SystemExit(__doc__)
    colours, unused = LoadPalette(options["--palette"])
    match = None
    if options["--match"] is not None:
        match, munused = LoadPalette(options["--match"])
        unused |= munused
    method = options["--dither"]
    if method is None:
        if options["--palette"] != "rgbi":
            method = "floyd-steinberg"
        elif any(options[o] is not None for o in ("--space", "--strength", "--match")) \
                or serpentine:
            method = "rgbi"
        else:
            raise SystemExit("the 16-colour rule itself is the tool's default path and is "
                             "not modelled here")
    strength = options["--strength"]
    if strength is not None and not (strength.isdigit() and int(strength) <= 100):
        raise SystemExit("--strength takes 0 to 100")
    mult = tuple(int(v) for v in options["--mult"].split(",")) if options["--mult"] \
        else (16, 16, 16)
    shares = RGBISHARES
    if options["--rgbi-shares"]:
        v = [int(s) for s in options["--rgbi-shares"].split(",")]
        shares = (tuple(v[0:3]), tuple(v[3:6]), tuple(v[6:9]))
    out = model(ReadBitmap(inputs[0]), colours, match, unused, method,
                options["--space"] or "srgb", int(strength or 100), serpentine, mult, shares)
    for line in out:
        print(" ".join(str(k) for k in line))


# --- Self-test -----------------------------------------------------------------


def Grey(*values):
    return [(v, v, v) for v in values]


def SelfTest():
    failures = []
    checks = []

    def Check(what, got, want):
        checks.append(what)
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    bw, _ = LoadPalette("bw")
    grey4, _ = LoadPalette("grey4")

    Check("trunc", [TruncDiv(-385, 16), TruncDiv(385, 16), TruncDiv(-1, 2), TruncDiv(0, -3)],
          [-24, 24, 0, 0])
    # -I: the 16-bit product wraps before the division, then the clamp.
    Check("scale", [ScaleComponent(200, 16), ScaleComponent(200, 32), ScaleComponent(200, -16),
                    ScaleComponent(255, 200), ScaleComponent(255, 8)], [200, 255, 0, 0, 127])
    Check("linear ends", [LINEAR[0], LINEAR[10], LINEAR[128], LINEAR[255]], [0, 12, 884, 4095])

    # Floyd-Steinberg, one line of two pixels, bw. Pixel 0: 200 is nearer
    # white; e = 200 - 255 = -55 in each component; the next pixel receives
    # trunc(-55 * 7 / 16) = trunc(-24.06) = -24 (a floor would give -25),
    # the shares to the line above are dropped (there is none). Pixel 1:
    # 152 - 24 = 128, nearer white (127 away) than black (128 away): 1.
    # With -25 it would be 127 and black.
    Check("two pixels", model([Grey(200, 152)], bw), [[1, 1]])
    # The error is taken from the clamped value: 100 is black and leaves
    # trunc(100 * 7 / 16) = 43; 255 + 43 = 298 is clamped to 255, white,
    # and leaves nothing, so 120 stays black. From 298 the third pixel
    # would get trunc(43 * 7 / 16) = 18, 138, white.
    Check("clamped", model([Grey(100, 255, 120)], bw), [[0, 1, 0]])
    # Two lines of two, the second right to left when serpentine. Line 0:
    # 0 is black, e 0; 100 is black, e = 100, giving trunc(300/16) = 18 to
    # (x 0, line 1) and trunc(500/16) = 31 to (1, 1); (2, 0) and (2, 1) are
    # off the line. Line 1 right to left: x 1 is 100 + 31 = 131, white,
    # e = -124, giving trunc(-868/16) = -54 to x 0 (x - dx); x 0 is
    # 110 + 18 - 54 = 74, black. Left to right instead: x 0 is 128, white,
    # e = -127, x 1 gets -55: 100 + 31 - 55 = 76, black.
    picture = [Grey(0, 100), Grey(110, 100)]
    Check("serpentine", model(picture, bw, serpentine=True), [[0, 0], [0, 1]])
    Check("not serpentine", model(picture, bw), [[0, 0], [1, 0]])
    # Strength 50: e = trunc(-55 * 50 / 100) = -27, the share
    # trunc(-27 * 7 / 16) = -11, and 139 - 11 = 128 is white. Scaling the
    # share instead (trunc(-24 / 2) = -12) would give 127, black.
    Check("strength 50", model([Grey(200, 139)], bw, strength=50), [[1, 1]])
    # Ties go to the lowest k, in either order; so do duplicate entries.
    Check("tie", model([Grey(127)], [(0, 0, 0), (254, 254, 254)], method="none"), [[0]])
    Check("tie reversed", model([Grey(127)], [(254, 254, 254), (0, 0, 0)], method="none"),
          [[0]])
    Check("duplicate", model([Grey(255)], bw + [(255, 255, 255)], method="none"), [[1]])
    # An unused entry is black as written and never chosen, even for black.
    Check("unused", model([Grey(0, 0)], [(0, 0, 0)] + bw, unused={0}), [[1, 1]])
    # none: each pixel alone, the nearest entry.
    Check("none", model([Grey(42, 43, 127, 128, 212, 213)], grey4, method="none"),
          [[0, 1, 1, 2, 2, 3]])
    # Linear light: grey 128 is 884 of 4095, nearer black.
    Check("linear", [model([Grey(128)], bw, method="none", space=space)
                     for space in ("srgb", "linear")], [[[1]], [[0]]])
    # Each table's weights: a typo shows in the sum (Atkinson passes on 6/8).
    Check("weights", {name: sum(w for _, _, w in kernel) - divisor
                      for name, (divisor, kernel) in KERNELS.items()},
          {name: -2 if name == "atkinson" else 0 for name in KERNELS})
    # The rgbi method: PROPZ alone to (+1, +1), per component. 200 at
    # (0, 0) is white, e = -55, and (1, 1) gets -55 in the components whose
    # PROPZ is 16: all three make 152 - 55 = 97 black; red alone leaves
    # (97, 152, 152), still nearer white. PROPY alone sends it to (0, 1).
    corner = [Grey(200, 0), Grey(0, 152)]
    Check("rgbi diagonal", model(corner, bw, method="rgbi", shares=((0, 0, 16),) * 3),
          [[1, 0], [0, 0]])
    Check("rgbi red", model(corner, bw, method="rgbi",
                            shares=((0, 0, 16), (0, 0, 0), (0, 0, 0))), [[1, 0], [0, 1]])
    Check("rgbi below", model(corner, bw, method="rgbi", shares=((0, 16, 0),) * 3),
          [[1, 0], [0, 1]])
    # Strength 0 is the nearest colour, for every method that diffuses.
    acep7, _ = LoadPalette("acep7")
    noisy = [[((x * 37 + y * 91) % 256, (x * 53 + y * 17) % 256, (x * 11 + y * 73) % 256)
              for x in range(7)] for y in range(5)]
    nearest = model(noisy, acep7, method="none")
    for method in KERNELS:
        Check("strength 0, " + method, model(noisy, acep7, method=method, strength=0), nearest)
    Check("strength 100 diffuses", model(noisy, acep7) != nearest, True)
    # Bayer: M4 from M2, and M8 every rank once.
    Check("M4", BayerMatrix(4), [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]])
    Check("M8", sorted(sum(BayerMatrix(8), [])), list(range(64)))
    # bayer2 on flat grey 128 with bw: R = 256 / (2 - 1) = 256, offsets
    # (2M + 1) * 256 / 8 - 128 = -96, -32, 32, 96 for M = 0, 1, 2, 3; so
    # 32, 96 black and 160, 224 white, by M2 = [[0, 2], [3, 1]] row orow.
    flat = [Grey(128, 128, 128, 128)] * 4
    Check("bayer2", model(flat, bw, method="bayer2"),
          [[0, 1, 0, 1], [1, 0, 1, 0], [0, 1, 0, 1], [1, 0, 1, 0]])
    Check("bayer2 serpentine", model(flat, bw, method="bayer2", serpentine=True),
          model(flat, bw, method="bayer2"))
    # In linear the offsets are 16 times as large: R = 4096, offsets
    # -1536, -512, 512, 1536 about L[128] = 884, and only 884 + 1536 = 2420
    # is nearer white (M = 3). Without the 16 every pixel would be black.
    Check("bayer2 linear", model([Grey(128, 128)] * 2, bw, method="bayer2", space="linear"),
          [[0, 0], [1, 0]])
    # Unused entries do not count as levels: grey4 with 85 and 170 unused
    # has two levels, R = 256, and grey 64 gives 160 (white) at M = 3 only;
    # counting four levels (R = 85) would give black everywhere.
    Check("bayer2 unused", model([Grey(64, 64)] * 2, grey4, unused={1, 2}, method="bayer2"),
          [[0, 0], [3, 0]])
    # A component every colour shares (green, of black and red) has
    # L = 256, R = 1, and offsets 0.
    Check("one level", BayerOffsets(2, [(0, 0, 0), (255, 0, 0)], [0, 1], "srgb")[1],
          [[0, 0], [0, 0]])

    # The command line on bitmaps written here, the bottom line first; the
    # second is 3 wide, so its lines are padded, and its palette file has
    # CR LF lines, a blank line and an unused entry 1.
    with tempfile.TemporaryDirectory() as tmp:
        two = os.path.join(tmp, "two.bmp")
        WriteBitmap(two, picture)
        three = os.path.join(tmp, "three.bmp")
        WriteBitmap(three, [Grey(0, 200, 255), Grey(255, 10, 130)])
        hexfile = os.path.join(tmp, "bw.hex")
        with open(hexfile, "w") as f:
            f.write("#000000\r\n-\r\n\r\nffffff\r\n")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            Main([two, "--palette=bw", "--serpentine"])
            Main([three, "--palette=" + hexfile, "--dither=none"])
        Check("command line", printed.getvalue(), "0 0\n0 1\n0 2 2\n2 0 2\n")

    for f in failures:
        print("FAILED", f)
    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(SelfTest())
    try:
        Main(sys.argv[1:])
    except (OSError, ValueError) as e:
        sys.exit(str(e))
