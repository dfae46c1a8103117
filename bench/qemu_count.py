#!/usr/bin/env python3
"""Instructions an AArch64 run executes, counted from a qemu-user log.

    qemu-aarch64 -d in_asm,exec,nochain -D run.log build/vandic -w 1024 -h 1024 j2.bmp out.bmp
    bench/qemu_count.py run.log build/vandic 1048576

The log holds every translation block as qemu translates it (its
instructions, in_asm) and a line for every execution of one (exec; nochain
makes each block go through the loop that writes it). Each execution adds
the block's instruction count; the blocks inside the binary's functions are
added up by function (the binary's symbols, read with the cross nm, at the
address qemu loads a position-independent program at). Prints the total,
the NEON kernel's share (functions whose names hold "Neon") and the
functions that took the most, each also per output pixel when the number
of output pixels is given.
"""
import bisect
import re
import subprocess
import sys

BASE = 0x5500000000  # where qemu-aarch64 loads a position-independent program


def symbols(binary):
    nm = subprocess.run(["aarch64-linux-gnu-nm", "-C", "-S", "--defined-only", binary],
                        capture_output=True, text=True, check=True).stdout
    syms = []
    for line in nm.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTwW":
            syms.append((BASE + int(parts[0], 16), int(parts[1], 16), parts[3]))
    return sorted(syms)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: qemu_count.py LOG BINARY [OUTPUT_PIXELS]")
    log, binary = sys.argv[1], sys.argv[2]
    pixels = int(sys.argv[3]) if len(sys.argv) == 4 else 0
    syms = symbols(binary)
    starts = [s[0] for s in syms]
    size = {}  # instructions of the block at each address
    by_function = {}
    total = 0
    address = re.compile(r"^0x([0-9a-f]+):")
    block, count = None, 0
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("IN:"):
                block, count = None, 0
                continue
            m = address.match(line)
            if m:
                if block is None:
                    block = int(m.group(1), 16)
                count += 1
                continue
            if block is not None and (not line.strip() or line.startswith("Trace")):
                size[block] = count
                block = None
            if line.startswith("Trace"):
                # Trace 0: host [flags/guest pc/...]
                pc = int(line.split("[")[1].split("/")[1], 16)
                n = size[pc]
                total += n
                i = bisect.bisect_right(starts, pc) - 1
                name = "(outside the binary)"
                if i >= 0 and pc < syms[i][0] + max(syms[i][1], 1):
                    name = syms[i][2]
                by_function[name] = by_function.get(name, 0) + n

    def line(n, what):
        each = f" ({n / pixels:.2f} a pixel)" if pixels else ""
        print(f"{n:>12}{each} {what}")

    line(total, "in all")
    line(sum(n for name, n in by_function.items() if "Neon" in name), "in the NEON kernel")
    for name, n in sorted(by_function.items(), key=lambda kv: -kv[1])[:12]:
        line(n, name[:100])


if __name__ == "__main__":
    main()
