#!/usr/bin/python3
# Wall time of `pictavo convert IN... --out-dir DIR` over twelve inputs, one of them broken, with one
# worker and with four: the whole process from start to exit, the best of three runs each. The inputs
# are 960 x 720 pictures tiled from the samples, converted to GIF (reduction and coding dominate).
#   bench/convert_batch.py [build/pictavo]
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "pictavo")
samples = os.path.join(here, "..", "samples")
folder = tempfile.mkdtemp(prefix="pictavo-batch-")
try:
    inputs = []
    for i in range(11):
        sample = ["photo.jpg", "alpha.png", "anim.gif"][i % 3]
        path = os.path.join(folder, "in-%02d.png" % i)
        subprocess.run([program, "convert", os.path.join(samples, sample), path, "--tile", "960x720"], check=True)
        inputs.append(path)
    broken = os.path.join(folder, "in-broken.png")
    with open(inputs[0], "rb") as whole, open(broken, "wb") as cut:
        cut.write(whole.read()[:1000])
    inputs.insert(6, broken)
    times = {}
    for workers in (1, 4):
        best = None
        for _ in range(3):
            out = os.path.join(folder, "out-%d" % workers)
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            start = time.monotonic()
            done = subprocess.run([program, "convert", *inputs, "--out-dir", out, "--format", "gif", "-j", str(workers)],
                                  stderr=subprocess.PIPE, text=True)
            took = time.monotonic() - start
            assert done.returncode == 1, done.returncode
            assert done.stderr.count("\n") == 1 and "in-broken.png" in done.stderr, done.stderr
            assert len(os.listdir(out)) == 11
            best = took if best is None else min(best, took)
        times[workers] = best
        print("-j %d: %.3f s wall, 12 inputs (11 written, 1 failed)" % (workers, best))
    print("-j 1 / -j 4: %.2f" % (times[1] / times[4]))
finally:
    shutil.rmtree(folder, ignore_errors=True)
