#!/usr/bin/python3
"""Plots and tables of one scripts/bench run, for docs/performance.md.

Reads the run's folder (run.tsv, <program>.figures.tsv, .goals.tsv and the
series), draws the plots as SVG into the image folder, and rewrites the
page's generated blocks, each between "<!-- begin NAME -->" and
"<!-- end NAME -->": the prose around them is left as it is.

    plots.py RUN_DIR [--img docs/img] [--page docs/performance.md]
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blocks  # noqa: E402
import charts  # noqa: E402
from runfiles import Run  # noqa: E402

PLOTS = [
    ("latency.svg", "plot-latency", "Latency distribution per path", charts.plot_latency),
    ("boards.svg", "plot-boards", "Boards against aggregate rate", charts.plot_boards),
    ("sustained.svg", "plot-sustained", "Sustained run over time: rate, losses, latency p99", charts.plot_sustained),
    ("copy.svg", "plot-copy", "Copy back-end: delivered against copies, and latency, per hand-over design",
     charts.plot_copy),
    ("frame.svg", "plot-frame", "Frame path's added time in lock round trips, per lock design", charts.plot_frame),
]


def rewrite(page, generated):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    for name, body in generated.items():
        pattern = re.compile(r"(<!-- begin %s -->\n).*?(<!-- end %s -->)" % (re.escape(name), re.escape(name)),
                             re.S)
        if not pattern.search(text):
            print("plots: %s has no block '%s'; left out" % (page, name), file=sys.stderr)
            continue
        text = pattern.sub(lambda m: m.group(1) + body.rstrip("\n") + "\n" + m.group(2), text)
    with open(page, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("run", help="a run's folder, e.g. build/bench/runs/latest")
    p.add_argument("--img", default="docs/img", help="where the SVG plots go")
    p.add_argument("--page", default="docs/performance.md", help="the page whose generated blocks are rewritten")
    a = p.parse_args()
    if not os.path.isdir(a.run):
        print("plots: %s is not a run's folder (run scripts/bench first)" % a.run, file=sys.stderr)
        return 2
    run = Run(a.run)
    if not run.figures:
        print("plots: %s holds no figures (%s missing)" % (a.run, ", ".join(run.missing)), file=sys.stderr)
        return 2
    if not os.path.exists(a.page):
        print("plots: no page at %s" % a.page, file=sys.stderr)
        return 2
    os.makedirs(a.img, exist_ok=True)
    generated = {
        "run": blocks.run_block(run),
        "summary": blocks.summary_block(run),
        "goals": blocks.goals_block(run),
        "circular": blocks.circular_block(run),
        "frame": blocks.frame_block(run),
        "copy": blocks.copy_block(run),
        "peer": blocks.peer_block(run),
        "boards": blocks.boards_block(run),
        "realboards": blocks.realboards_block(run),
        "raw": blocks.raw_block(run),
    }
    for name, block, title, draw in PLOTS:
        path = draw(run, a.img)
        generated[block] = blocks.images_block([(title, path)], a.page)
        if path:
            print("plots: wrote %s" % path)
        elif os.path.exists(os.path.join(a.img, name)):
            # An older run's plot would sit beside this run's tables.
            os.remove(os.path.join(a.img, name))
            print("plots: removed %s: this run has no data for it" % os.path.join(a.img, name))
    rewrite(a.page, generated)
    print("plots: rewrote the generated blocks of %s from %s" % (a.page, os.path.realpath(a.run)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
