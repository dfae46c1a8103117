#!/usr/bin/env python3
"""--preview on a terminal: as wide as the terminal says (TIOCGWINSZ on a
pseudo-terminal of a width set here), or the picture where it is
narrower, and 80 cells across through a pipe. A picture of black and white
columns in bw comes out as cells of the rounded mean of the pixels each
covers.

    preview_terminal_test.py <vandic binary>
"""
import fcntl
import os
import pty
import struct
import subprocess
import sys
import tempfile
import termios
import tty

UPPER = "\u2580".encode()


def bitmap(width, height):
    """A 24-bit file of the 26-byte layout: black columns, then white, by twos."""
    linelen = (width * 3 + 3) // 4 * 4
    data = bytearray(struct.pack("<HIhhIIHHHH", 0x4D42, 26 + linelen * height, 0, 0, 26, 12,
                                 width, height, 1, 24))
    for _ in range(height):
        line = bytearray(linelen)
        for x in range(width):
            line[3 * x:3 * x + 3] = b"\xff\xff\xff" if x % 4 >= 2 else b"\0\0\0"
        data += line
    return bytes(data)


def on_terminal(args, cwd, columns):
    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, cwd=cwd)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    status = p.wait()
    os.close(master)
    return out, status


def cells(out):
    """The lines of cells, each as a list of (upper, lower) colour strings."""
    lines = []
    for line in out.split(b"\x1b[0m\n")[:-1]:
        row = []
        for cell in line.split(UPPER)[:-1]:
            parts = cell.split(b"\x1b[")[1:]
            row.append(tuple(p.decode() for p in parts))
        lines.append(row)
    return lines


def main():
    vandic = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="vandic-preview-") as tmp:
        with open(os.path.join(tmp, "in.bmp"), "wb") as f:
            f.write(bitmap(200, 9))
        args = [vandic, "--quiet", "--palette=bw", "--dither=none", "--preview", "-w", "0",
                "-h", "0", "in.bmp"]
        grey = ("38;2;128;128;128m", "48;2;128;128;128m")
        for columns, across in [(100, 100), (50, 50), (300, 200), (0, 80)]:
            out, status = on_terminal(args, tmp, columns)
            got = cells(out)
            # 200 columns in `across` cells; lines by the same factor, from
            # the top: 9 lines make ceil(9 * across / 200) half cells.
            halves = (9 * across + 199) // 200
            want_lines = (halves + 1) // 2
            if status != 0 or len(got) != want_lines or any(len(r) != across for r in got):
                failures.append("%d columns: status %d, %d lines of %s cells, want %d of %d"
                                % (columns, status, len(got), [len(r) for r in got], want_lines,
                                   across))
                continue
            if across == 50:  # 4 columns a cell: two black, two white
                if any(c != grey for r in got[:-1] for c in r):
                    failures.append("50 columns: not every cell grey: %r" % (got[0][:2],))
            if across == 100 and got[0][0] != ("38;2;0;0;0m", "48;2;0;0;0m"):
                failures.append("100 columns: the first cell is %r, not black" % (got[0][0],))
        pipe = subprocess.run(args, stdout=subprocess.PIPE, cwd=tmp)
        if [len(r) for r in cells(pipe.stdout)] != [80, 80]:
            failures.append("through a pipe: %s cells" % [len(r) for r in cells(pipe.stdout)])
        if os.listdir(tmp) != ["in.bmp"]:
            failures.append("files written: %s" % os.listdir(tmp))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (6 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
