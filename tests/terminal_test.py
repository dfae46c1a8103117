#!/usr/bin/env python3
"""The progress line ended on a terminal. Each run is made twice, with
standard output on a pseudo-terminal (raw, so the bytes arrive as the tool
writes them) and on a pipe: where a progress line was printed, the
terminal gets the pipe's bytes with a line feed after the last progress
line, before the message that follows it or at the end; everything else
is byte for byte the same.

    terminal_test.py <vandic binary>
"""
import os
import pty
import struct
import subprocess
import sys
import tempfile
import tty


def bitmap(width, height):
    """A 24-bit file of the 26-byte layout, every pixel a different colour."""
    linelen = (width * 3 + 3) // 4 * 4
    data = bytearray(struct.pack("<HIhhIIHHHH", 0x4D42, 26 + linelen * height, 0, 0, 26, 12,
                                 width, height, 1, 24))
    for y in range(height):
        line = bytearray(linelen)
        for x in range(width):
            line[3 * x:3 * x + 3] = bytes(((x * 37) % 256, (y * 91) % 256, (x * y * 53) % 256))
        data += line
    return bytes(data)


def on_terminal(args, cwd):
    master, slave = pty.openpty()
    tty.setraw(slave)  # no "\n" made "\r\n" on the way
    p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, cwd=cwd)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the tool has ended and closed the terminal
            break
        if not chunk:
            break
        out += chunk
    status = p.wait()
    os.close(master)
    return out, status


def on_pipe(args, cwd):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, cwd=cwd)
    return r.stdout, r.returncode


def main():
    vandic = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory(prefix="vandic-terminal-") as tmp:
        with open(os.path.join(tmp, "in.bmp"), "wb") as f:
            f.write(bitmap(13, 25))
        with open(os.path.join(tmp, "short.bmp"), "wb") as f:
            f.write(bitmap(13, 25)[:26 + 40 * 12 + 7])  # 12 lines and a piece
        # Each case: the arguments, and how the terminal's bytes differ
        # from the pipe's ((old, new) replaced once, at the end; None: not
        # at all).
        cases = [
            (["-w", "0", "-h", "0", "in.bmp", "out.bmp"],
             (b"line 24 (24)\r", b"line 24 (24)\r\n")),
            (["--format=windows", "-h", "3", "in.bmp", "out.bmp"],
             (b"line 2 (16)\r", b"line 2 (16)\r\n")),
            (["-h", "25", "short.bmp", "out.bmp"],
             (b"\rcannot read file: short.bmp\n", b"\r\ncannot read file: short.bmp\n")),
            (["in.bmp", "/dev/full"],
             (b"\rcannot write file: /dev/full\nvandic: /dev/full: No space left on device\n",
              b"\r\ncannot write file: /dev/full\nvandic: /dev/full: No space left on device\n")),
            (["in.bmp"], None),  # inspection: no progress
            (["--quiet", "in.bmp", "out.bmp"], None),
            (["in.bmp", "missing/out.bmp"], None),  # fails before any progress
            (["-x"], None),
        ]
        for args, change in cases:
            what = " ".join(args)
            pipe, pipe_status = on_pipe([vandic] + args, tmp)
            term, term_status = on_terminal([vandic] + args, tmp)
            want = pipe
            if change is not None:
                old, new = change
                if not pipe.endswith(old):
                    print("FAIL: %s: through a pipe it ends %r, not %r" % (what, pipe[-60:], old))
                    failures += 1
                    continue
                want = pipe[:-len(old)] + new
            if term != want or term_status != pipe_status:
                print("FAIL: %s: on a terminal %r (status %d), expected %r (status %d)"
                      % (what, term[-80:], term_status, want[-80:], pipe_status))
                failures += 1
    if failures:
        print("%d failures" % failures)
        return 1
    print("the progress line is ended on a terminal, and only there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
