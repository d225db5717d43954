#!/usr/bin/env python3
"""Frames per second into numpy with vxcamera, against vxcam grab on the same
simulated camera, in one run: for each repeat both take --seconds from a
free-running board (as fast as buffers come back), in alternating order.

  PYTHONPATH=build/plain/python python3 python/bench/rate.py --vxcam build/plain/bin/vxcam \\
      --size 640x480 --size 2048x2048 --seconds 3 --repeats 5

Prints one row per run and a tab-separated summary per size: the median
rates, their spread (lowest to highest) and the ratio of the medians.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

import vxcamera


def vxcam_rate(vxcam, sim, seconds):
    out = subprocess.run([vxcam, "grab", "--sim", sim, "--seconds", str(seconds)], capture_output=True, text=True,
                         env=dict(os.environ, FGSIM_CONFIG=""), check=True)
    match = re.search(r"frames delivered\s+(\d+) in ([\d.]+) s", out.stdout + out.stderr)
    if not match:
        sys.exit("rate.py: no 'frames delivered' line from vxcam grab:\n" + out.stdout + out.stderr)
    return int(match.group(1)) / float(match.group(2))


def python_rate(module, sim, seconds, work):
    vxcamera.simulator.reset()
    vxcamera.simulator.configure(sim)
    vxcamera.simulator.set_journal(False)
    taken = 0
    with module.open() as cam, cam.stream(queue=8) as s:
        start = time.monotonic()
        end = start + seconds
        for frame in s.frames(timeout=5.0):
            if work:
                frame.mean()
            taken += 1
            if frame.arrival >= end:
                break
        elapsed = time.monotonic() - start
        dropped = s.dropped
    return taken / elapsed, dropped


def spread(values):
    return "%.0f (%.0f-%.0f)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vxcam", required=True, help="the vxcam program of the same build")
    parser.add_argument("--size", action="append", help="WIDTHxHEIGHT (repeatable; default 640x480)")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--mean", action="store_true", help="compute each frame's mean in Python too")
    args = parser.parse_args()
    module = vxcamera.Module()
    print("module %s\n%s" % (module.path, module.version))
    summary = []
    for size in args.size or ["640x480"]:
        width, height = (int(v) for v in size.split("x"))
        sim = "width=%d height=%d fps=free" % (width, height)
        native, python, drops = [], [], []
        for repeat in range(args.repeats):
            order = ("vxcam", "python") if repeat % 2 == 0 else ("python", "vxcam")
            for who in order:
                if who == "vxcam":
                    native.append(vxcam_rate(args.vxcam, sim, args.seconds))
                else:
                    rate, dropped = python_rate(module, sim, args.seconds, args.mean)
                    python.append(rate)
                    drops.append(dropped)
            print("%s run %d: vxcam grab %.0f frames/s, vxcamera %.0f frames/s into numpy (%d dropped by the pool)"
                  % (size, repeat + 1, native[-1], python[-1], drops[-1]))
        ratio = statistics.median(python) / statistics.median(native)
        summary.append("%s\tvxcam %s\tvxcamera %s\tratio %.2f" % (size, spread(native), spread(python), ratio))
    print("size\tvxcam grab frames/s median (low-high)\tvxcamera frames/s median (low-high)\tratio of medians")
    print("\n".join(summary))


if __name__ == "__main__":
    main()
