#!/usr/bin/python3
"""The figures behind the goals, and those of the copy and lock models, from
several runs side by side: one row per figure, one column per run, and the
range over all runs. For judging a change against a baseline measured in
other runs (each run's own ratios are against its own yardsticks).

    compare.py RUN_DIR... [--match REGEX]

A run's folder is what scripts/bench leaves (build/bench/runs/<time>), or
any folder a program's --out=DIR wrote.
"""

import argparse
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from runfiles import Run, num  # noqa: E402

DEFAULT = (r"^(frame\.640x480\.(qmutex_ns|module\.(added_ns|lock_ratio)|model\.[a-z]+\.lock_ratio)"
           r"|gate\.loop\.[a-z]+_lock_ratio"
           r"|copy\.(640x480|2048x2048)\.((model\.[a-z]+\.)?(fps|copies_per_delivery|yard_ratio|hop_ratio"
           r"|memory_frames|lost_per_gap)|yard_fps|hop_fps)"
           r"|latency\.copy\.(640x480|2048x2048)\.[a-z]+\.(p50_ns|p50_vs_today_all)"
           r"|boards\.[0-9]+\.scaling|registry\.8\.scaling|circular\.640x480\.(added_ns|ratio))$")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("runs", nargs="+", help="runs' folders")
    p.add_argument("--match", default=DEFAULT, help="figures whose key matches (a regular expression)")
    a = p.parse_args()
    runs = [Run(r) for r in a.runs]
    if not any(r.figures for r in runs):
        print("compare: no figures in %s" % ", ".join(a.runs), file=sys.stderr)
        return 2
    pattern = re.compile(a.match)
    keys = []
    for r in runs:
        for k in r.figures:
            if pattern.search(k) and k not in keys:
                keys.append(k)
    width = max([len(k) for k in keys] + [10])
    print("%-*s %s  %s" % (width, "figure", "  ".join("%12s" % os.path.basename(os.path.normpath(r.folder))[-12:]
                                                     for r in runs), "range"))
    for k in keys:
        values = [r.value(k) for r in runs]
        known = [v for v in values if not math.isnan(v)]
        span = "%s – %s" % (num(min(known)), num(max(known))) if known else ""
        print("%-*s %s  %s" % (width, k, "  ".join("%12s" % ("-" if math.isnan(v) else num(v)) for v in values), span))
    loads = ["%s: %s" % (os.path.basename(os.path.normpath(r.folder)), r.meta.get("load_before", "?")) for r in runs]
    print("\nload before each run: " + "; ".join(loads))
    return 0


if __name__ == "__main__":
    sys.exit(main())
