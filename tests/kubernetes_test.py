#!/usr/bin/env python3
"""The README's Kubernetes example, read as YAML: an Indexed Job whose
container runs the tool through a shell, sharding the list by
$JOB_COMPLETION_INDEX into as many parts as the Job has completions, with
--jobs as its CPU limit and the list and the output directory on its
volume. The project has no cluster, so the Job itself is never run; its
command is, here, once for each index as a shell in each pod would run it,
with the volume's mount path a directory of the test's own: together the
pods must convert every picture once, as a local batch does, and only the
pod with the failed input may fail.

    kubernetes_test.py <vandic binary> <README.md>

Exits 77 (skipped, for CTest) where Python's yaml module is missing, or 1
when VANDIC_REQUIRE_INTEROP is set, as CI sets it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import yaml
except ImportError:
    print("Python's yaml module is not installed (Debian: python3-yaml)")
    sys.exit(1 if os.environ.get("VANDIC_REQUIRE_INTEROP") else 77)


def example(readme):
    """The README's YAML block that holds a Job."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^```yaml\n(.*?)^```$", text, re.S | re.M):
        if re.search(r"^kind: Job$", block, re.M):
            return yaml.safe_load(block)
    return None


def main():
    vandic = os.path.abspath(sys.argv[1])
    job = example(sys.argv[2])
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)
        return ok

    if not expect(job is not None, "no Job in the README's YAML blocks"):
        return report(failures)
    body = job["spec"]
    pod = body["template"]["spec"]
    expect(job.get("apiVersion") == "batch/v1", "apiVersion is not batch/v1")
    expect(body.get("completionMode") == "Indexed", "the Job is not Indexed")
    completions = body.get("completions")
    expect(isinstance(completions, int) and completions > 0, "no completions")
    expect(pod.get("restartPolicy") in ("Never", "OnFailure"), "a restartPolicy a Job refuses")
    [container] = pod["containers"]
    command = container["command"]
    # $JOB_COMPLETION_INDEX is the shell's to expand: Kubernetes itself only
    # expands $(NAME).
    if not expect(command[:2] == ["sh", "-c"] and len(command) == 3,
                  "the command is not one line for sh -c: %r" % command):
        return report(failures)
    line = command[2]
    expect(("--shard=$JOB_COMPLETION_INDEX/%s " % completions) in line + " ",
           "the command does not shard by $JOB_COMPLETION_INDEX into %s parts: %s"
           % (completions, line))
    cpu = container["resources"]["limits"]["cpu"]
    expect(re.search(r"--jobs=%s\b" % re.escape(str(cpu)), line),
           "--jobs is not the CPU limit, %s: %s" % (cpu, line))
    [mount] = container["volumeMounts"]
    [volume] = pod["volumes"]
    expect(mount["name"] == volume["name"], "the container mounts no volume of the pod")
    data = mount["mountPath"]
    lists = re.findall(r"--files-from=(\S+)", line)
    outs = re.findall(r"--out-dir=(\S+)", line)
    if not expect(len(lists) == 1 and len(outs) == 1 and lists[0].startswith(data + "/")
                  and outs[0].startswith(data + "/"),
                  "the list and the output directory are not on the volume: %s" % line):
        return report(failures)

    # The pods, with the volume a directory of the test's own: the list as
    # the pods see the names, made by find as the README says.
    with tempfile.TemporaryDirectory(prefix="vandic-k8s-") as tmp:
        volume_dir = os.path.join(tmp, "volume")
        os.makedirs(os.path.join(volume_dir, "photos"))
        mksample = os.path.join(os.path.dirname(vandic), "mksample")
        for k in range(23):
            subprocess.run([mksample, "-w", str(40 + k), "-h", "30", "-b", "24",
                            os.path.join(volume_dir, "photos", "p%d.bmp" % k)],
                           check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(volume_dir, "photos", "bad.bmp"), "wb") as f:
            f.write(b"BM")

        def here(path):
            return volume_dir + path[len(data):]

        found = subprocess.run(["find", os.path.join(volume_dir, "photos"), "-maxdepth", "1",
                                "-type", "f", "-print0"], capture_output=True,
                               check=True).stdout
        with open(here(lists[0]), "wb") as f:
            f.write(found)
        os.makedirs(here(outs[0]))
        env = dict(os.environ, PATH=os.path.dirname(vandic) + os.pathsep + os.environ["PATH"])
        podline = line.replace(data + "/", volume_dir + "/")
        statuses, lines = [], []
        for index in range(completions):
            r = subprocess.run(["sh", "-c", podline], env=dict(env, JOB_COMPLETION_INDEX=str(index)),
                               capture_output=True, text=True, check=False)
            statuses.append(r.returncode)
            lines += [l for l in r.stdout.splitlines() if " converted, " not in l]
            expect(r.stderr == "", "pod %d wrote to standard error: %s" % (index, r.stderr))
        local = os.path.join(tmp, "local")
        os.mkdir(local)
        r = subprocess.run([vandic, "--out-dir=" + local, "--files-from=" + here(lists[0]),
                            "--null"], capture_output=True, text=True, check=False)
        expect(r.returncode == 1, "the local batch ended with %d" % r.returncode)
        want = sorted(l.replace(local + "/", here(outs[0]).rstrip("/") + "/")
                      for l in r.stdout.splitlines() if " converted, " not in l)
        expect(sorted(lines) == want, "the pods' lines are not the local batch's:\n%s\n%s"
               % ("\n".join(sorted(lines)), "\n".join(want)))
        got = sorted(os.listdir(here(outs[0])))
        expect(got == sorted(os.listdir(local)), "the pods made other outputs: %s" % got)
        for name in got:
            with open(os.path.join(here(outs[0]), name), "rb") as a, \
                    open(os.path.join(local, name), "rb") as b:
                expect(a.read() == b.read(), "%s differs from the local batch's" % name)
        bad = found.split(b"\0").index(os.path.join(volume_dir, "photos", "bad.bmp").encode())
        expect(statuses == [1 if i == bad % completions else 0 for i in range(completions)],
               "the pods ended with %s" % statuses)
        shutil.rmtree(volume_dir)
    return report(failures)


def report(failures):
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("the Indexed Job's pods converted every picture once, as a local batch")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
