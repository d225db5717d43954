#!/usr/bin/python3
"""Plots and tables of one scripts/bench run, for docs/performance.md.

Reads the run's folder (run.tsv, <program>.figures.tsv, .goals.tsv and the
series), draws the plots as SVG into the image folder, and rewrites the
page's generated blocks, each between "<!-- begin NAME -->" and
"<!-- end NAME -->": the prose around them is left as it is.

    plots.py RUN_DIR [--img docs/img] [--page docs/performance.md]
"""

import argparse
import csv
import math
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

plt.rcParams.update({
    "svg.fonttype": "none",     # text stays text: small files, readable diffs
    "svg.hashsalt": "vxbench",  # the same run gives the same file
    "font.size": 9,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "figure.dpi": 100,
})
# Without a date in the file, re-plotting the same run changes nothing.
SVG_META = {"Date": None, "Creator": "bench/plot/plots.py"}


class Run:
    """Everything one run left in its folder."""

    def __init__(self, folder):
        self.folder = folder
        self.meta = {}
        self.figures = {}  # key -> (value, unit, label)
        self.goals = []    # dicts of goals.tsv
        self.missing = []
        meta = os.path.join(folder, "run.tsv")
        if os.path.exists(meta):
            for row in read_tsv(meta):
                self.meta[row["key"]] = row["value"]
        else:
            self.missing.append("run.tsv")
        for program in ("vxbench", "vxbench_peers"):
            figures = os.path.join(folder, program + ".figures.tsv")
            if not os.path.exists(figures):
                self.missing.append(program + ".figures.tsv")
                continue
            for row in read_tsv(figures):
                self.figures[row["key"]] = (float(row["value"]), row["unit"], row["label"])
            goals = os.path.join(folder, program + ".goals.tsv")
            if os.path.exists(goals):
                self.goals.extend(read_tsv(goals))

    def has(self, key):
        return key in self.figures

    def value(self, key):
        return self.figures[key][0] if key in self.figures else math.nan

    def series(self, program, name):
        path = os.path.join(self.folder, "%s.%s.tsv" % (program, name))
        if not os.path.exists(path):
            return None
        rows = read_tsv(path)
        return {column: [float(r[column]) for r in rows] for column in (rows[0].keys() if rows else [])}

    def text(self, program):
        path = os.path.join(self.folder, program + ".txt")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().rstrip("\n")


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


# --- numbers as a reader wants them ---------------------------------------

def ns(v):
    """A duration given in ns, in the unit that reads best."""
    if math.isnan(v):
        return "not measured"
    a = abs(v)
    if a >= 1e6:
        return "%.2f ms" % (v / 1e6)
    if a >= 1e4:
        return "%.0f µs" % (v / 1e3)
    if a >= 1e3:
        return "%.1f µs" % (v / 1e3)
    if a >= 100:
        return "%.0f ns" % v
    return "%.1f ns" % v


def rate(v):
    if math.isnan(v):
        return "not measured"
    if v >= 1e6:
        return "%.3g M/s" % (v / 1e6)
    if v >= 1e3:
        return "%.3g k/s" % (v / 1e3)
    return "%.3g /s" % v


def num(v, digits=3):
    if math.isnan(v):
        return "not measured"
    if v != 0 and abs(v) >= 1e4:
        return "{:,.0f}".format(v).replace(",", " ")
    if v == int(v):
        return "%d" % v
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    if abs(v) >= 1:
        return "%.2f" % v
    return ("%%.%dg" % digits) % v


def gbps(v):
    return "not measured" if math.isnan(v) else "%.2f GB/s" % v


# --- plots -----------------------------------------------------------------

def save(fig, img, name):
    path = os.path.join(img, name)
    fig.savefig(path, format="svg", bbox_inches="tight", metadata=SVG_META)
    plt.close(fig)
    return path


def cdf(ax, run, program, name, label, style):
    s = run.series(program, name)
    if not s or not s.get("ns"):
        return False
    ax.plot([max(v, 1) for v in s["ns"]], [100 * q for q in s["quantile"]], style, label=label, linewidth=1.3)
    return True


def plot_latency(run, img):
    panels = [
        ("Module paths, 1000 frames/s, 640x480", [
            ("vxbench", "latency.bi", "circular: stamp to IOnNewFrame", "-"),
            ("vxbench", "latency.ci", "copy: stamp to IOnNewFrame (owner's event loop)", "-"),
        ]),
        ("Read on the producing thread, 640x480", [
            ("vxbench_peers", "peer.640x480.same.latency", "fgsim + plug-in, free-running", "-"),
            ("vxbench_peers", "peer.640x480.same.aravis_latency", "Aravis, as fast as it goes", "-"),
            ("vxbench_peers", "peer.640x480@10000.same.latency", "fgsim + plug-in, 10 000 frames/s", "--"),
            ("vxbench_peers", "peer.640x480@10000.same.aravis_latency", "Aravis, 10 000 frames/s", "--"),
        ]),
        ("Handed to a consumer thread, 640x480", [
            ("vxbench_peers", "peer.640x480.cross.latency", "fgsim + plug-in, free-running", "-"),
            ("vxbench_peers", "peer.640x480.cross.aravis_latency", "Aravis, as fast as it goes", "-"),
            ("vxbench_peers", "peer.640x480@10000.cross.latency", "fgsim + plug-in, 10 000 frames/s", "--"),
            ("vxbench_peers", "peer.640x480@10000.cross.aravis_latency", "Aravis, 10 000 frames/s", "--"),
        ]),
    ]
    fig, axes = plt.subplots(1, 3, figsize=(13, 3.8), sharey=True)
    drawn = False
    for ax, (title, lines) in zip(axes, panels):
        ax.set_prop_cycle(color=["#1f77b4", "#d62728", "#1f77b4", "#d62728"])
        for program, name, label, style in lines:
            drawn |= cdf(ax, run, program, name, label, style)
        ax.set_xscale("log")
        ax.set_title(title)
        ax.set_xlabel("latency, ns (log)")
        ax.legend(loc="lower right", fontsize=7)
    axes[0].set_ylabel("frames at or below, %")
    fig.suptitle("Delivery latency: from the frame's stamp to the code that reads it", y=1.02)
    return save(fig, img, "latency.svg") if drawn else None


def plot_boards(run, img):
    s = run.series("vxbench", "boards")
    if not s or not s.get("boards"):
        return None
    n = s["boards"]
    fig, ax = plt.subplots(figsize=(6.5, 4))
    ax.plot(n, s["fps"], "o-", color="#1f77b4", label="plug-in, measured")
    ax.plot(n, s["bare_fps"], "s-", color="#2ca02c", label="bare consumer, measured")
    ax.plot(n, [k * s["fps"][0] for k in n], ":", color="#1f77b4", label="plug-in, n x one board")
    ax.plot(n, [k * s["bare_fps"][0] for k in n], ":", color="#2ca02c", label="bare, n x one board")
    ax.set_yscale("log")
    ax.set_xlabel("boards free-running at once, 640x480")
    ax.set_ylabel("aggregate frames/s (log)")
    ax.set_xticks(n)
    ax.set_title("Boards in parallel: aggregate rate against n x one board")
    ax.legend(fontsize=8)
    return save(fig, img, "boards.svg")


def rates(s, column):
    t = s["seconds"]
    out_t, out_r = [], []
    for i in range(1, len(t)):
        dt = t[i] - t[i - 1]
        if dt > 0:
            out_t.append(t[i])
            out_r.append((s[column][i] - s[column][i - 1]) / dt)
    return out_t, out_r


def plot_sustained(run, img):
    panels = [("sustained.bi", "Circular path"), ("sustained.ci", "Copy path")]
    present = [(name, title, run.series("vxbench", name)) for name, title in panels]
    present = [p for p in present if p[2] and len(p[2].get("seconds", [])) > 1]
    if not present:
        return None
    fig, axes = plt.subplots(1, len(present), figsize=(6.5 * len(present), 3.6), sharey=True, squeeze=False)
    for ax, (name, title, s) in zip(axes[0], present):
        t, produced = rates(s, "produced")
        _, seen = rates(s, "seen")
        _, lost = rates(s, "lost")
        ax.plot(t, produced, "-", color="#7f7f7f", label="produced by the board", linewidth=2.2)
        ax.plot(t, seen, "-", color="#1f77b4", label="seen by IOnNewFrame", linewidth=1.1)
        if any(v > 0 for v in lost):
            ax.plot(t, lost, "-", color="#d62728", label="lost by the board", linewidth=1)
        ax.set_title("%s: 2048x1024 8-bit at 830 frames/s" % title)
        ax.set_xlabel("seconds into the run")
        ax.set_ylim(0, max(produced + seen) * 1.15 if produced else 1)
        ax.legend(loc="lower right", fontsize=8)
    axes[0][0].set_ylabel("frames/s, per quarter second")
    return save(fig, img, "sustained.svg")


# --- tables ----------------------------------------------------------------

def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def run_block(run):
    m = run.meta
    commit = m.get("commit", "unknown")
    subject = m.get("commit_subject", "?")
    if len(subject) > 72:
        subject = subject[:71].rstrip() + "…"
    lines = [
        "Figures and plots from commit `%s` (\"%s\"), tree %s, run on %s." % (
            commit[:12], subject, m.get("tree", "?"), m.get("date", "?")),
        "",
        "- Machine: %s cores, %s, %s memory; %s, kernel %s" % (
            m.get("cores", "?"), m.get("cpu", "?"), m.get("memory", "?"), m.get("os", "?"), m.get("kernel", "?")),
        "- Build: %s; Qt %s, Google Benchmark %s, Aravis %s (Debian's packages)" % (
            m.get("compiler", "?"), m.get("qt", "?"), m.get("benchmark", "?"), m.get("aravis", "?")),
        "- Load average (1, 5, 15 min) before the run: %s; after: %s" % (
            m.get("load_before", "?"), m.get("load_after", "?")),
        "- Command: `scripts/bench%s`, then `scripts/plots`" % (
            "" if "--sustained" in m.get("args", "") else " --quick"),
    ]
    if run.missing:
        lines += ["", "Missing from this run: %s." % ", ".join(run.missing)]
    return "\n".join(lines)


def summary_block(run):
    v = run.value
    rows = []
    rows.append(["Time the module adds per frame, circular path, 640x480",
                 "%s (CPU: %s)" % (ns(v("circular.640x480.added_ns")), ns(v("circular.640x480.cpu_added_ns"))),
                 "median of 7 paired rounds over the bare consumer of the same driver"])
    rows.append(["Allocations per frame, debug lines off / on",
                 "%s / %s" % (num(v("debug.640x480.off_alloc_per_frame")), num(v("debug.640x480.alloc_per_frame"))),
                 "debug on adds %s per frame" % ns(v("debug.640x480.added_ns"))])
    rows.append(["Plug-in / bare frame rate, stamp only / whole image filled every frame",
                 "%s / %s" % (num(v("circular.640x480.ratio")), num(v("circular_fill.640x480.ratio"))),
                 "the first measures the simulator's own cycle of %s per frame; at 2048x2048 filled: %s" % (
                     ns(1e9 / v("circular.640x480.bare_fps")) if v("circular.640x480.bare_fps") > 0 else "?",
                     num(v("circular_fill.2048x2048.ratio")))])
    rows.append(["Latency p50 / p99, circular path, 1000 frames/s",
                 "%s / %s" % (ns(v("latency.bi.p50_ns")), ns(v("latency.bi.p99_ns"))),
                 "stamp to IOnNewFrame on the driver's thread"])
    rows.append(["Latency p50 / p99, copy path, 1000 frames/s",
                 "%s / %s" % (ns(v("latency.ci.p50_ns")), ns(v("latency.ci.p99_ns"))),
                 "stamp to IOnNewFrame on the owner's thread (copy, queued call, event loop)"])
    for mode, what in (("same", "read on the producing thread"), ("cross", "handed to a consumer thread")):
        k = "peer.640x480@10000.%s." % mode
        rows.append(["Latency p50 / p99 against Aravis, %s, both at 10 000 frames/s" % what,
                     "ours %s / %s; Aravis %s / %s" % (ns(v(k + "p50_ns")), ns(v(k + "p99_ns")),
                                                       ns(v(k + "aravis_p50_ns")), ns(v(k + "aravis_p99_ns"))),
                     "640x480; free-running figures below"])
    if run.has("sustained.bi.seen"):
        rows.append(["Sustained, circular path: 2048x1024 at 830 frames/s for %s s" % num(v("sustained.bi.seconds"), 2),
                     "%s; %s of %s frames seen, %s lost, %s gaps" % (
                         gbps(v("sustained.bi.gbps")), num(v("sustained.bi.distinct")),
                         num(v("sustained.bi.produced")), num(v("sustained.bi.lost")), num(v("sustained.bi.gaps"))),
                     "lost: the board's counter; gaps: the stamps' sequence"])
        rows.append(["Sustained, copy path (newest frame by design)",
                     "%s of produced seen; %s lost by the board, %s gaps" % (
                         num(v("sustained.ci.seen_ratio")), num(v("sustained.ci.lost")), num(v("sustained.ci.gaps"))),
                     "the same stream"])
    for size in ("640x480", "2048x2048"):
        k = "copy.%s." % size
        rows.append(["Copy path free-running, %s: frames delivered to IOnNewFrame" % size,
                     "%s of %s copies made (%s)" % (rate(v(k + "fps")), rate(v(k + "copies_fps")),
                                                   num(v(k + "delivered_share"))),
                     "copies at %s, memcpy %s" % (gbps(v(k + "copy_gbps")), gbps(v(k + "memcpy_gbps")))])
    n = int(v("boards.parallel")) if run.has("boards.parallel") else 0
    if n:
        rows.append(["%d boards free-running at once (min(8, cores - 1)), 640x480" % n,
                     "plug-in %s, bare %s of %d x one board" % (
                         num(v("boards.%d.scaling" % n)), num(v("boards.%d.bare_scaling" % n)), n),
                     "aggregate %s through the plug-in" % rate(v("boards.%d.fps" % n))])
    rows.append(["Registry lookups, 8 threads at once",
                 "%s of 8 x one thread" % num(v("registry.8.scaling")),
                 "one thread: %s a lookup" % ns(v("registry.1.ns"))])
    return table(["what", "measured", "how"], rows)


def goals_block(run):
    rows = []
    for g in run.goals:
        measured, target = float(g["measured"]), float(g["target"])
        at_least = g["needs"] == ">="
        met = g["met"] == "yes"
        if met:
            by = "met"
        elif at_least:
            by = "reaches %s of the target" % ("%.1f %%" % (100 * measured / target) if target else "?")
        else:
            by = "over by %s" % num(measured - target) + (" (%.1f x the target)" % (measured / target) if target else "")
        rows.append([g["goal"].replace("|", "\\|"), num(measured), "**met**" if met else "**not met**", by])
    return table(["goal", "measured", "verdict", "by how much"], rows)


def circular_block(run):
    v = run.value
    rows = []
    for size in ("64x64", "640x480", "2048x2048"):
        k = "circular.%s." % size
        rows.append([size + ", stamp only", rate(v(k + "fps")), rate(v(k + "bare_fps")), num(v(k + "ratio")),
                     ns(v(k + "added_ns")), ns(v(k + "cpu_ns")), ns(v(k + "cpu_added_ns")),
                     num(v(k + "alloc_per_frame"))])
    for size in ("640x480", "2048x2048"):
        k = "circular_fill.%s." % size
        rows.append([size + ", filled every frame", rate(v(k + "fps")), rate(v(k + "bare_fps")), num(v(k + "ratio")),
                     "(%s)" % ns(v(k + "added_ns")), ns(v(k + "cpu_ns")), "(%s)" % ns(v(k + "cpu_added_ns")),
                     num(v(k + "alloc_per_frame"))])
    out = table(["frames", "plug-in", "bare", "ratio", "added per frame", "CPU per frame", "CPU added",
                 "allocations per frame"], rows)
    out += "\n\nLock and lookup costs on one thread, uncontended: registry lookup %s; " \
           "recursive QMutex lock + unlock %s; plain QMutex %s; std::mutex %s." % (
               ns(v("registry.1.ns")), ns(v("locks.qmutex_recursive_ns")), ns(v("locks.qmutex_ns")),
               ns(v("locks.std_mutex_ns")))
    out += " Debug lines on: %s against %s frames/s, %s added and %s allocations per frame." % (
        rate(v("debug.640x480.fps")), rate(v("debug.640x480.off_fps")), ns(v("debug.640x480.added_ns")),
        num(v("debug.640x480.alloc_per_frame")))
    return out


def copy_block(run):
    v = run.value
    rows = []
    for size in ("640x480", "2048x2048"):
        k = "copy.%s." % size
        rows.append([size, rate(v(k + "fps")), rate(v(k + "copies_fps")), num(v(k + "delivered_share")),
                     gbps(v(k + "copy_gbps")), gbps(v(k + "memcpy_gbps")), num(v(k + "copy_ratio")),
                     ns(v(k + "cpu_per_delivered_ns"))])
    return table(["frames", "delivered to IOnNewFrame", "copies made", "delivered / copies", "copy bandwidth",
                  "memcpy", "copies / memcpy", "CPU per frame delivered"], rows)


def peer_block(run):
    v = run.value
    rows = []
    for mode, what in (("same", "read on the producing thread"), ("cross", "handed to a consumer thread")):
        for size in ("64x64", "640x480", "2048x2048", "640x480@10000"):
            k = "peer.%s.%s." % (size, mode)
            if not run.has(k + "fps"):
                continue
            pace = "both at 10 000/s" if "@" in size else "fastest"
            rows.append([what, size.split("@")[0], pace, rate(v(k + "fps")), rate(v(k + "aravis_fps")),
                         ns(v(k + "cpu_ns")), ns(v(k + "aravis_cpu_ns")),
                         "%s / %s" % (ns(v(k + "p50_ns")), ns(v(k + "p99_ns"))),
                         "%s / %s" % (ns(v(k + "aravis_p50_ns")), ns(v(k + "aravis_p99_ns")))])
    out = table(["delivery", "frames", "pace", "ours frames/s", "Aravis frames/s", "ours CPU/frame",
                 "Aravis CPU/frame", "ours p50 / p99", "Aravis p50 / p99"], rows)
    out += "\n\nAravis's producing thread: timer slack %s ns as set: %s frames (640x480, consumer thread); " \
           "left at the default %s ns: %s." % (
               num(v("peer.slack.exact_ns")), rate(v("peer.slack.exact_fps")), num(v("peer.slack.default_ns")),
               rate(v("peer.slack.default_fps")))
    return out


def boards_block(run):
    s = run.series("vxbench", "boards")
    if not s:
        return "Not measured in this run."
    rows = [[num(n), rate(f), num(sc), rate(b), num(bs)]
            for n, f, sc, b, bs in zip(s["boards"], s["fps"], s["scaling"], s["bare_fps"], s["bare_scaling"])]
    out = table(["boards", "plug-in aggregate", "/ (n x one)", "bare aggregate", "/ (n x one)"], rows)
    v = run.value
    out += "\n\nRegistry lookups at once: 1 thread %s (%s each), 4 threads %s (%s of 4 x one), " \
           "8 threads %s (%s of 8 x one)." % (
               rate(v("registry.1.per_s")), ns(v("registry.1.ns")), rate(v("registry.4.per_s")),
               num(v("registry.4.scaling")), rate(v("registry.8.per_s")), num(v("registry.8.scaling")))
    return out


def raw_block(run):
    parts = []
    for program, command in (("vxbench", "build/bench/bin/vxbench"), ("vxbench_peers", "build/bench/bin/vxbench_peers")):
        text = run.text(program)
        if text is None:
            continue
        parts.append("`%s.txt` (`%s`, as scripts/bench ran it):\n\n```\n%s\n```" % (program, command, text))
    return "\n\n".join(parts) if parts else "No raw output in this run."


def images_block(paths, page):
    lines = []
    for title, path in paths:
        if path:
            rel = os.path.relpath(path, os.path.dirname(os.path.abspath(page)))
            lines.append("![%s](%s)" % (title, rel))
    return "\n\n".join(lines) if lines else "No plots: this run has no series."


# --- the page --------------------------------------------------------------

def rewrite(page, blocks):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    for name, body in blocks.items():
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
    latency = plot_latency(run, a.img)
    boards = plot_boards(run, a.img)
    sustained = plot_sustained(run, a.img)
    rewrite(a.page, {
        "run": run_block(run),
        "summary": summary_block(run),
        "goals": goals_block(run),
        "circular": circular_block(run),
        "copy": copy_block(run),
        "peer": peer_block(run),
        "boards": boards_block(run),
        "plot-latency": images_block([("Latency distribution per path", latency)], a.page),
        "plot-boards": images_block([("Boards against aggregate rate", boards)], a.page),
        "plot-sustained": images_block([("Sustained run's rate over time", sustained)], a.page),
        "raw": raw_block(run),
    })
    for name, path in (("latency.svg", latency), ("boards.svg", boards), ("sustained.svg", sustained)):
        if path:
            print("plots: wrote %s" % path)
        elif os.path.exists(os.path.join(a.img, name)):
            # An older run's plot would sit beside this run's tables.
            os.remove(os.path.join(a.img, name))
            print("plots: removed %s: this run has no data for it" % os.path.join(a.img, name))
    print("plots: rewrote the generated blocks of %s from %s" % (a.page, os.path.realpath(a.run)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
