"""Rewrites a bitmap of the tool's 26-byte layout in the 40-byte layout most
programs write: from 24 bits, 24 bits bottom-up (byte for byte what
ImageMagick's `convert in.bmp BMP3:out.bmp` writes), 24 bits top-down (a
negative height, the first line the picture's top) or 32 bits (blue, green,
red and an unused byte, no bit-field masks), or 32 bits with an alpha mask
(the 124-byte header, bit fields, byte for byte what ImageMagick's `convert
in.bmp -alpha on BMP:out.bmp` writes: alpha 255 everywhere, "opaque"; or
the same header with an alpha that falls from 255 at the bottom right corner
to 0 at the top left, "alpha"); from 8 bits, run-length coded
(RLE8, compression 1) as such writers code it: a run of each stretch of 2
or more equal pixels, an absolute run of each stretch of 3 or more that
do not repeat, an end of line after each line and an end of picture.

    python3 bench/bmp40.py in.bmp out.bmp [24|32] [bottom-up|top-down]
    python3 bench/bmp40.py in.bmp out.bmp 32 opaque|alpha
    python3 bench/bmp40.py in.bmp out.bmp 8 rle
"""
import struct
import sys


def rle8(line):
    """The codes of one line of 8-bit pixels, its end of line included."""
    out, x, n = bytearray(), 0, len(line)
    while x < n:
        k = 1
        while x + k < n and k < 255 and line[x + k] == line[x]:
            k += 1
        if k >= 2:
            out += bytes((k, line[x]))
            x += k
            continue
        m = 1  # up to the next pair of equal pixels
        while x + m < n and m < 255 and not (x + m + 1 < n and line[x + m] == line[x + m + 1]):
            m += 1
        if m < 3:
            out += b"".join(bytes((1, v)) for v in line[x:x + m])
        else:
            out += bytes((0, m)) + line[x:x + m] + (b"\0" if m % 2 else b"")
        x += m
    return out + b"\0\0"


def main(src, dst, bits="24", order="bottom-up"):
    data = open(src, "rb").read()
    width, height, _, inbits = struct.unpack_from("<4H", data, 18)
    offset = struct.unpack_from("<I", data, 10)[0]
    bits = int(bits)
    if data[14] != 12 or inbits != (8 if order == "rle" else 24) or (order == "rle") != (bits == 8) \
            or (order in ("opaque", "alpha") and bits != 32):
        sys.exit("bmp40: %s is not a file of the 26-byte layout of the bits asked for" % src)
    inlen = (width * inbits + 31) // 32 * 4
    outlen = (width * bits + 31) // 32 * 4
    table, compression = b"", 0
    # The fourth byte of a 32-bit pixel: unused (0), or its alpha.
    alpha = lambda x, y: 0
    if order == "opaque":
        alpha = lambda x, y: 255
    elif order == "alpha":
        alpha = lambda x, y: (x + height - 1 - y) * 255 // max(width + height - 2, 1)
    lines = []
    for y in range(height):  # bottom line first, as stored
        line = data[offset + y * inlen: offset + y * inlen + width * inbits // 8]
        if order == "rle":
            lines.append(rle8(line))
            continue
        if bits == 32:
            line = b"".join(line[i:i + 3] + bytes((alpha(i // 3, y),)) for i in range(0, len(line), 3))
        lines.append(line.ljust(outlen, b"\0"))
    if order == "rle":
        table = b"".join(data[26 + 3 * i:29 + 3 * i] + b"\0" for i in range(256))
        lines.append(b"\0\1")
        compression = 1
    if order == "top-down":
        lines.reverse()
        height = -height
    pixels = b"".join(lines)
    masks = b""
    if order in ("opaque", "alpha"):
        # Red, green, blue and alpha masks, the sRGB colour space ("BGRs"
        # little-endian), no end points or gammas, the rendering intent
        # ImageMagick gives (4, pictures), no profile.
        masks = struct.pack("<4I4s48xIIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000, b"BGRs", 4, 0, 0,
                            0)
        compression = 3
    start = 54 + len(masks) + len(table)
    head = struct.pack("<2sIHHI", b"BM", start + len(pixels), 0, 0, start)
    info = struct.pack("<IiiHHIIiiII", 40 + len(masks), width, height, 1, bits, compression,
                       len(pixels), 0, 0, 0, 0) + masks
    open(dst, "wb").write(head + info + table + pixels)


if __name__ == "__main__":
    main(*sys.argv[1:])
