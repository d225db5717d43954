"""The page's generated blocks (tables and short lines), from one run."""

import math
import os

from runfiles import gbps, ns, num, rate, with_spread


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
    pinned = m.get("pinned", "no")
    lines = [
        "Figures and plots from commit `%s` (\"%s\"), tree %s, run on %s." % (
            commit[:12], subject, m.get("tree", "?"), m.get("date", "?")),
        "",
        "- Machine: %s cores, %s, %s memory; %s, kernel %s" % (
            m.get("cores", "?"), m.get("cpu", "?"), m.get("memory", "?"), m.get("os", "?"), m.get("kernel", "?")),
        "- Build: %s; Qt %s, Google Benchmark %s, Aravis %s (Debian's packages)" % (
            m.get("compiler", "?"), m.get("qt", "?"), m.get("benchmark", "?"), m.get("aravis", "?")),
        "- Load average (1, 5, 15 min) before the run: %s; after: %s; %s" % (
            m.get("load_before", "?"), m.get("load_after", "?"),
            "not pinned" if pinned == "no" else "pinned to cores %s (%s of them)" % (pinned, m.get("cores_used", "?"))),
        "- Command: `%sscripts/bench%s`, then `scripts/plots`" % (
            "" if pinned == "no" else "VXCAM_BENCH_CPUS=%s " % pinned,
            "" if "--sustained" in m.get("args", "") else " --quick"),
    ]
    if run.missing:
        lines += ["", "Missing from this run: %s." % ", ".join(run.missing)]
    return "\n".join(lines)


def summary_block(run):
    v = run.value
    rows = []
    rows.append(["Time the module adds per frame, circular path, 640x480",
                 "%s; %s lock round trips" % (with_spread(run, "frame.640x480.module.added_ns", ns),
                                             with_spread(run, "frame.640x480.module.lock_ratio")),
                 "median of 5 sets of 7 paired rounds over the bare consumer; one QMutex lock + unlock: %s" % (
                     with_spread(run, "frame.640x480.qmutex_ns", ns))])
    rows.append(["Allocations per frame, debug lines off / on",
                 "%s / %s" % (num(v("debug.640x480.off_alloc_per_frame")), num(v("debug.640x480.alloc_per_frame"))),
                 "debug on adds %s per frame" % with_spread(run, "debug.640x480.added_ns", ns)])
    rows.append(["Latency p50 / p99, circular path, 1000 frames/s",
                 "%s / %s" % (with_spread(run, "latency.bi.p50_ns", ns), with_spread(run, "latency.bi.p99_ns", ns)),
                 "stamp to IOnNewFrame on the driver's thread; range over 5 stretches of the run"])
    for size in ("640x480", "2048x2048"):
        rows.append(["Latency p50, copy path, 1000 frames/s, %s" % size,
                     with_spread(run, "latency.copy.%s.module.p50_ns" % size, ns),
                     "stamp to IOnNewFrame on the owner's thread; range over the rounds"])
    for size in ("640x480", "2048x2048"):
        k = "copy.%s." % size
        rows.append(["Copy path free-running, %s: distinct frames delivered" % size,
                     "%s, of %s copies made" % (with_spread(run, k + "fps", rate), with_spread(run, k + "copies_fps", rate)),
                     "yardsticks: hot memcpy + queued call %s; owner's queued calls %s" % (
                         with_spread(run, k + "yard_fps", rate), with_spread(run, k + "hop_fps", rate))])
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
    n = int(v("boards.parallel")) if run.has("boards.parallel") else 0
    if n:
        rows.append(["%d boards free-running at once (min(8, cores - 1)), 640x480" % n,
                     "plug-in %s, bare %s of %d x one board" % (
                         num(v("boards.%d.scaling" % n)), num(v("boards.%d.bare_scaling" % n)), n),
                     "aggregate %s through the plug-in" % rate(v("boards.%d.fps" % n))])
    rows.append(["Registry lookups, 8 threads at once",
                 "%s of 8 x one thread" % with_spread(run, "registry.8.scaling"),
                 "one thread: %s a lookup" % ns(v("registry.1.ns"))])
    return table(["what", "measured (range over repeats)", "how"], rows)


def goals_block(run):
    rows = []
    for g in run.goals:
        measured, target = float(g["measured"]), float(g["target"])
        stated = g["needs"] == "stated"
        at_least = g["needs"] == ">="
        met = g["met"] == "yes"
        if stated:
            verdict, by = "stated", ""
        elif met:
            verdict, by = "**met**", "met"
        elif at_least:
            verdict = "**not met**"
            by = "reaches %s of the target" % ("%.1f %%" % (100 * measured / target) if target else "?")
        else:
            verdict = "**not met**"
            by = "over by %s" % num(measured - target) + (
                " (%.1f x the target)" % (measured / target) if target else "")
        yardstick = g.get("yardstick", "") or ""
        rows.append([g["goal"].replace("|", "\\|"), num(measured), verdict, by, yardstick.replace("|", "\\|")])
    return table(["goal", "measured", "verdict", "by how much", "made of (this run)"], rows)


def circular_block(run):
    v = run.value
    rows = []
    for size in ("64x64", "640x480", "2048x2048"):
        k = "circular.%s." % size
        rows.append([size + ", stamp only", rate(v(k + "fps")), rate(v(k + "bare_fps")), with_spread(run, k + "ratio"),
                     with_spread(run, k + "added_ns", ns), ns(v(k + "cpu_ns")), with_spread(run, k + "cpu_added_ns", ns),
                     num(v(k + "alloc_per_frame"))])
    for size in ("640x480", "2048x2048"):
        k = "circular_fill.%s." % size
        rows.append([size + ", filled every frame", rate(v(k + "fps")), rate(v(k + "bare_fps")),
                     with_spread(run, k + "ratio"), "(%s)" % ns(v(k + "added_ns")), ns(v(k + "cpu_ns")),
                     "(%s)" % ns(v(k + "cpu_added_ns")), num(v(k + "alloc_per_frame"))])
    out = table(["frames", "plug-in", "bare", "ratio (7 rounds' range)", "added per frame", "CPU per frame", "CPU added",
                 "allocations per frame"], rows)
    out += "\n\nLock and lookup costs on one thread, uncontended: registry lookup %s; " \
           "recursive QMutex lock + unlock %s; plain QMutex %s; std::mutex %s." % (
               ns(v("registry.1.ns")), ns(v("locks.qmutex_recursive_ns")), ns(v("locks.qmutex_ns")),
               ns(v("locks.std_mutex_ns")))
    out += " Debug lines on: %s against %s frames/s, %s added and %s allocations per frame." % (
        rate(v("debug.640x480.fps")), rate(v("debug.640x480.off_fps")), with_spread(run, "debug.640x480.added_ns", ns),
        num(v("debug.640x480.alloc_per_frame")))
    return out


FRAME_ROWS = [
    ("module", "the module today"),
    ("model.today", "model: today's lock and gate (QMutex, thread id read 3 times, debug category asked)"),
    ("model.once", "+ the thread id read once, inline"),
    ("model.cached", "+ the debug flag cached at open"),
    ("model.inline", "+ the uncontended path inline (one compare-and-swap, one exchange)"),
    ("model.biased", "+ instead, a lock biased to the driver's thread (a store and a load)"),
    ("model.floor", "no gate and no lock (unsafe: only the floor)"),
]


def frame_block(run):
    if not run.has("frame.640x480.module.lock_ratio"):
        return "Not measured in this run."
    rows = []
    for side, what in FRAME_ROWS:
        k = "frame.640x480.%s." % side
        loop = side.replace("model.", "")
        rows.append([what, with_spread(run, k + "added_ns", ns), with_spread(run, k + "lock_ratio"),
                     "" if side == "module" else with_spread(run, "gate.loop.%s_lock_ratio" % loop)])
    out = table(["frame path", "added per frame", "÷ QMutex lock + unlock", "in a loop: ÷ QMutex"], rows)
    v = run.value
    out += "\n\nOne uncontended QMutex lock + unlock in the same sets: %s; in the loop's: %s. " % (
        with_spread(run, "frame.640x480.qmutex_ns", ns), with_spread(run, "gate.loop.qmutex_ns", ns))
    out += "Two threads through one gate for 300 ms, the second every 50 µs (counts lost to an overlap; " \
           "one operation of the second thread): biased %s, %s; inline %s, %s; today's %s, %s." % (
               num(v("gate.contended.biased.lost_counts")), ns(v("gate.contended.biased.other_ns")),
               num(v("gate.contended.inline.lost_counts")), ns(v("gate.contended.inline.other_ns")),
               num(v("gate.contended.today.lost_counts")), ns(v("gate.contended.today.other_ns")))
    return out


COPY_ROWS = [
    ("", "the module today"),
    ("model.today.", "model: today (every frame copied under the lock, 1 buffer)"),
    ("model.rotate.", "rotate: copy outside the lock, swap under it (3 buffers)"),
    ("model.idle.", "idle: copy only with no hand-over pending, under the lock (1 buffer)"),
    ("model.ahead.", "ahead: copy outside the lock while no copy waits (2 buffers)"),
    ("model.first.", "first: as idle, the hand-over posted before the copy (1 buffer)"),
]


def copy_block(run):
    out = []
    for size in ("640x480", "2048x2048"):
        k = "copy.%s." % size
        if not run.has(k + "fps"):
            continue
        rows = []
        for prefix, what in COPY_ROWS:
            p = k + prefix
            lat = "latency.copy.%s.%s" % (size, prefix.replace("model.", "") or "module.")
            rows.append([what, with_spread(run, p + "fps", rate), with_spread(run, p + "copies_per_delivery"),
                         with_spread(run, p + "yard_ratio"), with_spread(run, p + "hop_ratio"),
                         with_spread(run, lat + "p50_ns", ns), num(run.value(lat + "p50_vs_today_all")),
                         num(run.value(p + "memory_frames")), with_spread(run, p + "lost_per_gap"),
                         with_spread(run, p + "cpu_per_delivered_ns", ns)])
        out.append("**%s**, free-running; yardsticks: one thread's hot memcpy + queued call %s, the owner's "
                   "queued calls %s.\n\n" % (size, with_spread(run, k + "yard_fps", rate),
                                             with_spread(run, k + "hop_fps", rate))
                   + table(["hand-over", "distinct delivered", "copies per delivery", "÷ memcpy + call", "÷ owner's calls",
                            "p50 at 1000/s", "÷ today's p50", "memory, frames", "lost counted ÷ gaps",
                            "CPU per delivery"], rows))
    return "\n\n".join(out) if out else "Not measured in this run."


def peer_block(run):
    v = run.value
    rows = []
    for mode, what in (("same", "read on the producing thread"), ("cross", "handed to a consumer thread")):
        for size in ("64x64", "640x480", "2048x2048", "640x480@10000"):
            k = "peer.%s.%s." % (size, mode)
            if not run.has(k + "fps"):
                continue
            pace = "both at 10 000/s" if "@" in size else "fastest"
            ratio = with_spread(run, k + "fps_ratio") if run.has(k + "fps_ratio") else "(same rate)"
            rows.append([what, size.split("@")[0], pace, rate(v(k + "fps")), rate(v(k + "aravis_fps")), ratio,
                         ns(v(k + "cpu_ns")), ns(v(k + "aravis_cpu_ns")),
                         "%s / %s" % (with_spread(run, k + "p50_ns", ns), ns(v(k + "p99_ns"))),
                         "%s / %s" % (with_spread(run, k + "aravis_p50_ns", ns), ns(v(k + "aravis_p99_ns")))])
    out = table(["delivery", "frames", "pace", "ours frames/s", "Aravis frames/s", "ours / Aravis (rounds)",
                 "ours CPU/frame", "Aravis CPU/frame", "ours p50 / p99", "Aravis p50 / p99"], rows)
    out += "\n\nAravis's producing thread: timer slack %s ns as set: %s frames (640x480, consumer thread); " \
           "left at the default %s ns: %s." % (
               num(v("peer.slack.exact_ns")), rate(v("peer.slack.exact_fps")), num(v("peer.slack.default_ns")),
               rate(v("peer.slack.default_fps")))
    return out


def boards_block(run):
    s = run.series("vxbench", "boards")
    if not s:
        return "Not measured in this run."
    rows = []
    for i, n in enumerate(s["boards"]):
        def ranged(column):
            if column + "_min" not in s:
                return rate(s[column][i])
            return "%s (%s–%s)" % (rate(s[column][i]), rate(s[column + "_min"][i]), rate(s[column + "_max"][i]))
        rows.append([num(n), ranged("fps"), num(s["scaling"][i]), ranged("bare_fps"), num(s["bare_scaling"][i])])
    out = table(["boards", "plug-in aggregate (3 rounds' range)", "/ (n x one)", "bare aggregate", "/ (n x one)"], rows)
    v = run.value
    out += "\n\nRegistry lookups at once: 1 thread %s (%s each), 4 threads %s (%s of 4 x one), " \
           "8 threads %s (%s of 8 x one)." % (
               rate(v("registry.1.per_s")), ns(v("registry.1.ns")), rate(v("registry.4.per_s")),
               with_spread(run, "registry.4.scaling"), rate(v("registry.8.per_s")),
               with_spread(run, "registry.8.scaling"))
    return out


# Camera Link's top pixel rates at 85 MHz, in bytes per second.
CAMERA_LINK = [("Base", 255e6), ("Medium", 510e6), ("Full", 680e6), ("80-bit", 850e6)]


def share(part_ns, period_ns):
    if math.isnan(part_ns) or period_ns <= 0:
        return "not measured"
    p = 100 * part_ns / period_ns
    return ("%.2g %%" % p) if p >= 0.01 else ("< 0.01 %% (%.1g %%)" % p)


def realboards_block(run):
    added = run.value("frame.640x480.module.added_ns")
    rows = []
    for size, width, height in (("640x480", 640, 480), ("2048x2048", 2048, 2048)):
        frame = width * height  # bytes, 8-bit
        k = "copy.%s." % size
        memcpy_bps = run.value(k + "memcpy_gbps") * 1e9
        copy_ns = frame / memcpy_bps * 1e9 if memcpy_bps > 0 else math.nan
        hop_ns = 1e9 / run.value(k + "hop_fps") if run.value(k + "hop_fps") > 0 else math.nan
        for name, bps in CAMERA_LINK:
            period = frame / bps * 1e9
            rows.append(["%s, %s" % (size, name), "%s MB/s" % num(bps / 1e6), num(1e9 / period) + " /s", ns(period),
                         "%s (%s)" % (ns(added), share(added, period)), "%s (%s)" % (ns(copy_ns), share(copy_ns, period)),
                         "%s (%s)" % (ns(hop_ns), share(hop_ns, period))])
    return table(["frames, Camera Link", "pixel rate", "frames/s", "frame period",
                  "circular path's added time", "copy of one frame (this run's memcpy)",
                  "owner's queued call (this run)"], rows)


def raw_block(run):
    parts = []
    for program, command in (("vxbench", "build/bench/bin/vxbench"), ("vxbench_peers", "build/bench/bin/vxbench_peers")):
        text = run.text(program)
        if text is None:
            continue
        # The goals with their yardsticks; the whole output stays in the run's folder.
        lines = text.split("\n")
        start = next((i for i, line in enumerate(lines) if line == "goals"), None)
        end = next((i for i, line in enumerate(lines) if line.startswith("# ")), len(lines))
        if start is None:
            continue
        parts.append("`%s` (`%s`, as scripts/bench ran it), its goals:\n\n```\n%s\n```" % (
            program, command, "\n".join(lines[start:end]).rstrip()))
    return "\n\n".join(parts) if parts else "No raw output in this run."


def images_block(paths, page):
    lines = []
    for title, path in paths:
        if path:
            rel = os.path.relpath(path, os.path.dirname(os.path.abspath(page)))
            lines.append("![%s](%s)" % (title, rel))
    return "\n\n".join(lines) if lines else "No plots: this run has no series."
