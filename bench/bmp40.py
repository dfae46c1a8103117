"""Rewrites a 24-bit bitmap of the tool's 26-byte layout in the 40-byte
layout most programs write: 24 bits bottom-up (byte for byte what
ImageMagick's `convert in.bmp BMP3:out.bmp` writes), 24 bits top-down (a
negative height, the first line the picture's top) or 32 bits (blue, green,
red and an unused byte, no bit-field masks).

    python3 bench/bmp40.py in.bmp out.bmp [24|32] [bottom-up|top-down]
"""
import struct
import sys


def main(src, dst, bits="24", order="bottom-up"):
    data = open(src, "rb").read()
    width, height, _, inbits = struct.unpack_from("<4H", data, 18)
    offset = struct.unpack_from("<I", data, 10)[0]
    if data[14] != 12 or inbits != 24:
        sys.exit("bmp40: %s is not a 24-bit file of the 26-byte layout" % src)
    bits = int(bits)
    inlen = (width * 24 + 31) // 32 * 4
    outlen = (width * bits + 31) // 32 * 4
    lines = []
    for y in range(height):  # bottom line first, as stored
        line = data[offset + y * inlen: offset + y * inlen + width * 3]
        if bits == 32:
            line = b"".join(line[i:i + 3] + b"\0" for i in range(0, len(line), 3))
        lines.append(line.ljust(outlen, b"\0"))
    if order == "top-down":
        lines.reverse()
        height = -height
    pixels = b"".join(lines)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    open(dst, "wb").write(head + info + pixels)


if __name__ == "__main__":
    main(*sys.argv[1:])
