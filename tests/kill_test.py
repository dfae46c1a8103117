#!/usr/bin/env python3
"""Killed at any moment, the tool loses no file. Single runs and batches
are ended by SIGKILL (which no program can catch) at 20 random moments
each, in every layout: afterwards every output name holds either the
whole picture (byte for byte the one a run left alone writes, and decoded
by Pillow) or what it held before (nothing, or an older picture, intact).
A kill leaves the temporary files of the runs under way, which the clean-up
command of the manual page removes and nothing else; then the same batch
with --skip-existing finishes it.

    kill_test.py <vandic binary> [png]

(png: this build writes PNG). The moments are random, from a seed printed
with any failure; VANDIC_KILL_SEED sets it. Exits 77 (skipped, for CTest)
where Pillow is missing, or 1 when VANDIC_REQUIRE_INTEROP is set, as CI
sets it.
"""
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed")
    sys.exit(1 if os.environ.get("VANDIC_REQUIRE_INTEROP") else 77)

MOMENTS = 20
# The clean-up command of the manual page and the README, for directory d.
CLEAN_UP = ["find", None, "-maxdepth", "1", "-name", ".vandic-[0-9]*-[0-9]*.tmp", "-delete"]


def bitmap(width, height, seed):
    """A 24-bit file of the 26-byte layout, every pixel its own colour."""
    linelen = (width * 3 + 3) // 4 * 4
    data = bytearray(struct.pack("<HIhhIIHHHH", 0x4D42, 26 + linelen * height, 0, 0, 26, 12,
                                 width, height, 1, 24))
    for y in range(height):
        line = bytearray(linelen)
        for x in range(width):
            line[3 * x:3 * x + 3] = bytes(((x * 37 + seed) % 256, (y * 91) % 256,
                                           (x * y * 53 + seed * 7) % 256))
        data += line
    return bytes(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def decodes(path):
    try:
        with Image.open(path) as im:
            im.load()
        return True
    except Exception:  # pylint: disable=broad-except
        return False


def temporaries(d):
    return sorted(n for n in os.listdir(d) if n.startswith(".vandic-") and n.endswith(".tmp"))


def clean_up(d):
    subprocess.run([d if w is None else w for w in CLEAN_UP], check=True)


class Checker:
    def __init__(self, seed):
        self.seed = seed
        self.failures = 0

    def expect(self, ok, what):
        if not ok:
            print("FAIL (seed %d): %s" % (self.seed, what))
            self.failures += 1


def killed_at(command, cwd, moment):
    """Starts command and kills it moment seconds later (or finds it ended)."""
    p = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(moment)
    p.send_signal(signal.SIGKILL)
    return p.wait()


def timed(command, cwd):
    start = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    vandic = os.path.abspath(sys.argv[1])
    png = "png" in sys.argv[2:]
    seed = int(os.environ.get("VANDIC_KILL_SEED", random.SystemRandom().randrange(1 << 30)))
    rng = random.Random(seed)
    check = Checker(seed)
    layouts = [("core", ".bmp"), ("windows", ".bmp")] + ([("png", ".png")] if png else [])
    size = ["-w", "1024", "-h", "3000"]  # 1.5 MB a bitmap: a conversion takes some milliseconds
    with tempfile.TemporaryDirectory(prefix="vandic-kill-") as tmp:
        names = []
        for k in range(6):
            name = "in%d.bmp" % k
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(bitmap(61 + 13 * k, 47 + 5 * k, k))
            names.append(name)
        # What every run writes when left alone, and an older picture of
        # another size to stand at an output's name before a run.
        want = {}
        for layout, ext in layouts:
            for name in names:
                ref = os.path.join(tmp, "ref-" + layout + "-" + name[:-4] + ext)
                subprocess.run([vandic, "--format=" + layout] + size + [name, ref], cwd=tmp,
                               check=True, stdout=subprocess.DEVNULL)
                want[(layout, name)] = read(ref)
        older = os.path.join(tmp, "older.bmp")
        subprocess.run([vandic, "-w", "32", "-h", "32", names[0], older], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        older_bytes = read(older)

        # Single runs: the output new, or over an older picture.
        single = os.path.join(tmp, "single")
        os.mkdir(single)
        took = {}
        for layout, ext in layouts:
            took[layout] = timed([vandic, "--format=" + layout] + size + ["../" + names[0],
                                                                          "out" + ext], single)
            os.remove(os.path.join(single, "out" + ext))
        for moment in range(MOMENTS):
            layout, ext = layouts[moment % len(layouts)]
            name = rng.choice(names)
            out = os.path.join(single, "out" + ext)
            before = rng.choice([None, older_bytes])
            if before is not None:
                shutil.copyfile(older, out)
            at = rng.uniform(0, took[layout] * 1.2)
            command = [vandic, "--format=" + layout] + size + ["../" + name, "out" + ext]
            status = killed_at(command, single, at)
            what = "%s killed at %.1f ms (status %d)" % (" ".join(command[1:]), at * 1000, status)
            if os.path.exists(out):
                got = read(out)
                check.expect(got in (want[(layout, name)], before),
                             what + ": the output is neither whole nor as before")
                check.expect(decodes(out), what + ": Pillow cannot decode the output")
            else:
                check.expect(before is None, what + ": the older picture is gone")
            left = temporaries(single)
            check.expect(status == -signal.SIGKILL or not left,
                         what + ": a run that ended left " + " ".join(left))
            clean_up(single)
            kept = ["out" + ext] if os.path.exists(out) else []
            check.expect(sorted(os.listdir(single)) == kept,
                         what + ": the clean-up left " + " ".join(os.listdir(single)))
            if kept:
                os.remove(out)

        # Batches: killed, cleaned up, finished with --skip-existing.
        out = os.path.join(tmp, "out")
        batch = {}
        for layout, ext in layouts:
            batch[layout] = [vandic, "--out-dir=out", "--jobs=3", "--format=" + layout] + size
            os.mkdir(out)
            took[layout] = timed(batch[layout] + names, tmp)
            shutil.rmtree(out)
        for moment in range(MOMENTS):
            layout, ext = layouts[moment % len(layouts)]
            os.mkdir(out)
            at = rng.uniform(0, took[layout] * 1.2)
            status = killed_at(batch[layout] + names, tmp, at)
            what = "batch --format=%s killed at %.1f ms (status %d)" % (layout, at * 1000, status)
            for name in names:
                path = os.path.join(out, name[:-4] + ext)
                if os.path.exists(path):
                    check.expect(read(path) == want[(layout, name)],
                                 what + ": " + path + " is not whole")
                    check.expect(decodes(path), what + ": Pillow cannot decode " + path)
            clean_up(out)
            check.expect(not temporaries(out), what + ": the clean-up left temporaries")
            r = subprocess.run(batch[layout] + ["--skip-existing"] + names, cwd=tmp,
                               stdout=subprocess.DEVNULL)
            check.expect(r.returncode == 0, what + ": the rerun ended with %d" % r.returncode)
            for name in names:
                path = os.path.join(out, name[:-4] + ext)
                check.expect(os.path.exists(path) and read(path) == want[(layout, name)],
                             what + ": after the rerun " + path + " is not whole")
            check.expect(sorted(os.listdir(out)) == sorted(n[:-4] + ext for n in names),
                         what + ": after the rerun out/ holds " + " ".join(os.listdir(out)))
            shutil.rmtree(out)
    if check.failures:
        print("%d failures (VANDIC_KILL_SEED=%d repeats the moments)" % (check.failures, seed))
        return 1
    print("killed at %d moments in every layout, no file was lost (seed %d)"
          % (2 * MOMENTS, seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
