"""The page's plots, drawn from one run as SVG; each returns its path, or None
when the run holds no data for it."""

import math
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter  # noqa: E402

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

BLUE, RED, GREEN, GREY, ORANGE, PURPLE, BROWN = (
    "#1f77b4", "#d62728", "#2ca02c", "#7f7f7f", "#ff7f0e", "#9467bd", "#8c564b")

# The copy back-end and the models of its hand-over, as the run names them.
COPY_SIDES = [
    ("", "module (today)", "o", "black"),
    ("model.today.", "model: today", "s", GREY),
    ("model.rotate.", "rotate: copy outside, swap under the lock, 3 buffers", "^", ORANGE),
    ("model.idle.", "idle: copy only with none pending, 1 buffer", "v", BLUE),
    ("model.ahead.", "ahead: copy outside while none waits, 2 buffers", "D", GREEN),
    ("model.first.", "first: as idle, hand-over posted before the copy", "P", PURPLE),
]


def save(fig, img, name):
    path = os.path.join(img, name)
    fig.savefig(path, format="svg", bbox_inches="tight", metadata=SVG_META)
    plt.close(fig)
    return path


def si(v, _pos=None):
    """Tick labels a reader can read: 2k, 40k, 1.5M."""
    for factor, suffix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if abs(v) >= factor:
            return ("%.3g" % (v / factor)) + suffix
    return "%.3g" % v


def ns_tick(v, _pos=None):
    if v >= 1e6:
        return "%.3g ms" % (v / 1e6)
    if v >= 1e3:
        return "%.3g µs" % (v / 1e3)
    return "%.3g ns" % v


def errors(run, key):
    """(median, [[below], [above]]) for an error bar, zero where no spread was kept."""
    v, lo, hi = run.spread(key)
    below = 0 if math.isnan(lo) else max(0, v - lo)
    above = 0 if math.isnan(hi) else max(0, hi - v)
    return v, [[below], [above]]


# --- latency -----------------------------------------------------------------

def cdf(ax, run, program, name, label, style, color=None):
    s = run.series(program, name)
    if not s or not s.get("ns"):
        return False
    kw = {"color": color} if color else {}
    ax.plot([max(v, 1) for v in s["ns"]], [100 * q for q in s["quantile"]], style, label=label, linewidth=1.3, **kw)
    return True


def plot_latency(run, img):
    panels = [
        ("Module paths at 1000 frames/s", [
            ("vxbench", "latency.bi", "circular, 640x480: stamp to IOnNewFrame", "-", BLUE),
            ("vxbench", "latency.ci", "copy, 640x480: to IOnNewFrame on the owner's thread", "-", RED),
            ("vxbench", "latency.copy.2048x2048.module", "copy, 2048x2048", "--", RED),
        ]),
        ("Read on the producing thread, 640x480", [
            ("vxbench_peers", "peer.640x480.same.latency", "fgsim + plug-in, free-running", "-", BLUE),
            ("vxbench_peers", "peer.640x480.same.aravis_latency", "Aravis, as fast as it goes", "-", RED),
            ("vxbench_peers", "peer.640x480@10000.same.latency", "fgsim + plug-in, 10 000 frames/s", "--", BLUE),
            ("vxbench_peers", "peer.640x480@10000.same.aravis_latency", "Aravis, 10 000 frames/s", "--", RED),
        ]),
        ("Handed to a consumer thread, 640x480", [
            ("vxbench_peers", "peer.640x480.cross.latency", "fgsim + plug-in, free-running", "-", BLUE),
            ("vxbench_peers", "peer.640x480.cross.aravis_latency", "Aravis, as fast as it goes", "-", RED),
            ("vxbench_peers", "peer.640x480@10000.cross.latency", "fgsim + plug-in, 10 000 frames/s", "--", BLUE),
            ("vxbench_peers", "peer.640x480@10000.cross.aravis_latency", "Aravis, 10 000 frames/s", "--", RED),
        ]),
    ]
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.2), sharey=True)
    drawn = False
    for ax, (title, lines) in zip(axes, panels):
        for program, name, label, style, color in lines:
            drawn |= cdf(ax, run, program, name, label, style, color)
        ax.set_xscale("log")
        ax.xaxis.set_major_formatter(FuncFormatter(ns_tick))
        ax.set_title(title)
        ax.set_xlabel("latency (log scale)")
        ax.set_yticks([0, 25, 50, 75, 90, 100])
        # Below the panel, where it hides no curve.
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.17), fontsize=7, frameon=False)
    axes[0].set_ylabel("frames at or below, %")
    fig.suptitle("Delivery latency: from the frame's stamp to the code that reads it", y=1.02)
    return save(fig, img, "latency.svg") if drawn else None


# --- boards ------------------------------------------------------------------

def plot_boards(run, img):
    s = run.series("vxbench", "boards")
    if not s or not s.get("boards"):
        return None
    n = s["boards"]
    fig, (rate_ax, share_ax) = plt.subplots(1, 2, figsize=(11, 3.9))
    for column, color, marker, label in (("fps", BLUE, "o", "plug-in"), ("bare_fps", GREEN, "s", "bare consumer")):
        mid = [v / 1e6 for v in s[column]]
        if column + "_min" in s:
            err = [[max(0, (m - lo / 1e6)) for m, lo in zip(mid, s[column + "_min"])],
                   [max(0, (hi / 1e6 - m)) for m, hi in zip(mid, s[column + "_max"])]]
        else:
            err = None
        rate_ax.errorbar(n, mid, yerr=err, fmt=marker + "-", color=color, capsize=3, label=label + ", measured")
        rate_ax.plot(n, [k * mid[0] for k in n], ":", color=color, label=label + ", n x one board")
    rate_ax.set_xlabel("boards free-running at once, 640x480")
    rate_ax.set_ylabel("aggregate frames/s, millions")
    rate_ax.set_ylim(bottom=0)
    rate_ax.set_xticks(n)
    rate_ax.set_title("Aggregate rate (bars: slowest to fastest round)")
    rate_ax.legend(fontsize=7, loc="upper left")
    share_ax.plot(n, s["scaling"], "o-", color=BLUE, label="plug-in")
    share_ax.plot(n, s["bare_scaling"], "s-", color=GREEN, label="bare consumer")
    share_ax.axhline(0.8, color=RED, linestyle="--", linewidth=1, label="goal: 0.8")
    share_ax.set_ylim(0, max(1.2, max(s["scaling"] + s["bare_scaling"]) * 1.05))
    share_ax.set_xticks(n)
    share_ax.set_xlabel("boards free-running at once, 640x480")
    share_ax.set_ylabel("aggregate / (n x one board)")
    share_ax.set_title("Share of n x one board")
    share_ax.legend(fontsize=7, loc="lower left")
    return save(fig, img, "boards.svg")


# --- sustained ---------------------------------------------------------------

def per_interval(s, column):
    t = s["seconds"]
    out_t, out_v = [], []
    for i in range(1, len(t)):
        dt = t[i] - t[i - 1]
        if dt > 0:
            out_t.append(t[i])
            out_v.append(s[column][i] - s[column][i - 1])
    return out_t, out_v


def log_ticks(ax, values, formatter):
    """1-2-5 ticks over the values' range on a log axis, each labelled."""
    values = [v for v in values if v > 0 and not math.isnan(v)]
    if not values:
        return
    lo, hi = min(values), max(values)
    ticks = []
    decade = 10 ** math.floor(math.log10(lo))
    while decade <= hi * 10:
        ticks += [m * decade for m in (1, 2, 5) if lo / 2 <= m * decade <= hi * 2]
        decade *= 10
    ax.set_yticks(ticks)
    ax.yaxis.set_major_formatter(FuncFormatter(formatter))
    ax.yaxis.set_minor_formatter(FuncFormatter(lambda *_: ""))


def plot_sustained(run, img):
    panels = [("sustained.bi", "Circular path"), ("sustained.ci", "Copy path")]
    present = [(name, title, run.series("vxbench", name)) for name, title in panels]
    present = [p for p in present if p[2] and len(p[2].get("seconds", [])) > 1]
    if not present:
        return None
    fig, axes = plt.subplots(2, len(present), figsize=(6.3 * len(present), 5.6), sharex=True, squeeze=False)
    for col, (name, title, s) in enumerate(present):
        loss_ax, lat_ax = axes[0][col], axes[1][col]
        t, lost = per_interval(s, "lost")
        _, gaps = per_interval(s, "gaps") if "gaps" in s else (t, [0] * len(t))
        width = 0.1
        loss_ax.bar([x - width / 2 for x in t], lost, width=width, color=RED, label="lost by the board")
        loss_ax.bar([x + width / 2 for x in t], gaps, width=width, color=ORANGE, label="gaps in the stamps")
        top = max(lost + gaps) if t else 0
        if top == 0:
            loss_ax.text(0.5, 0.5, "none lost, no gap, in any quarter second", transform=loss_ax.transAxes,
                         ha="center", va="center", color=GREY)
        loss_ax.set_ylim(0, max(2, top * 1.2))
        loss_ax.set_title("%s: 2048x1024 8-bit at 830 frames/s (%s s)" % (title, num_text(run.value(name + ".seconds"))))
        loss_ax.set_ylabel("frames per quarter second")
        loss_ax.legend(fontsize=7, loc="upper right")
        if "p99_ns" in s:
            p99 = [v if v > 0 else float("nan") for v in s["p99_ns"][1:]]
            lat_ax.plot(s["seconds"][1:], p99, "-", color=PURPLE, linewidth=1, label="latency p99 of the quarter second")
            lat_ax.set_yscale("log")
            log_ticks(lat_ax, p99, ns_tick)
            lat_ax.legend(fontsize=7, loc="upper right")
        lat_ax.set_ylabel("stamp to IOnNewFrame (log)")
        lat_ax.set_xlabel("seconds into the run")
    return save(fig, img, "sustained.svg")


def num_text(v):
    return "?" if math.isnan(v) else "%.0f" % v


# --- the copy back-end -------------------------------------------------------

def plot_copy(run, img):
    sizes = [s for s in ("640x480", "2048x2048") if run.has("copy.%s.fps" % s)]
    if not sizes:
        return None
    fig, axes = plt.subplots(2, len(sizes), figsize=(6.5 * len(sizes), 11), squeeze=False,
                             gridspec_kw={"hspace": 0.75})
    for col, size in enumerate(sizes):
        ax = axes[0][col]
        k = "copy.%s." % size
        top = 0
        for prefix, label, marker, color in COPY_SIDES:
            x, xerr = errors(run, k + prefix + "copies_fps")
            y, yerr = errors(run, k + prefix + "fps")
            if math.isnan(x) or math.isnan(y):
                continue
            top = max(top, x, y)
            ax.errorbar([x], [y], xerr=xerr, yerr=yerr, fmt=marker, color=color, capsize=3, markersize=7, label=label)
        lo = max(1, min(run.value(k + "fps_min"), run.value(k + "model.today.fps_min")) / 2)
        line = [lo, top * 2]
        ax.plot(line, line, "-", color=GREY, linewidth=0.8, label="every copy delivered")
        ax.plot(line, [v / 1.5 for v in line], ":", color=RED, linewidth=1, label="goal: 1.5 copies per delivery")
        if size == "2048x2048":
            ref, name = run.value(k + "yard_fps"), "yardstick: hot memcpy + queued call"
        else:
            ref, name = run.value(k + "hop_fps"), "yardstick: owner's queued calls"
        if not math.isnan(ref):
            ax.axhline(ref, color=BROWN, linewidth=1, label=name)
            ax.axhline(0.8 * ref, color=BROWN, linewidth=1, linestyle="--", label="goal: 0.8 of it")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.xaxis.set_major_formatter(FuncFormatter(si))
        ax.yaxis.set_major_formatter(FuncFormatter(si))
        ax.set_xlim(lo, top * 2)
        ax.set_ylim(lo, top * 2)
        ax.set_xlabel("frames copied /s (log)")
        ax.set_ylabel("distinct frames delivered /s (log)")
        ax.set_title("Free-running %s: delivered against copies" % size)
        # Below the panel, where it hides no point.
        ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2, frameon=False)
        lat = axes[1][col]
        names, mids, errs, colors = [], [], [[], []], []
        for prefix, label, _marker, color in COPY_SIDES:
            key = "latency.copy.%s.%sp50_ns" % (size, (prefix.replace("model.", "") or "module."))
            v, e = errors(run, key)
            if math.isnan(v):
                continue
            names.append(label.split(":")[0] if prefix != "model.today." else "model of today")
            mids.append(v / 1e3)
            errs[0].append(e[0][0] / 1e3)
            errs[1].append(e[1][0] / 1e3)
            colors.append(color)
        if mids:
            lat.bar(range(len(mids)), mids, yerr=errs, color=colors, capsize=3)
            today = run.value("latency.copy.%s.today.p50_ns" % size) / 1e3
            if not math.isnan(today):
                lat.axhline(1.1 * today, color=RED, linestyle="--", linewidth=1, label="1.1 x today's hand-over")
                lat.legend(fontsize=7, loc="upper left")
            lat.set_xticks(range(len(mids)))
            lat.set_xticklabels(names, rotation=20, fontsize=8)
        lat.set_ylabel("latency p50, µs (bars: rounds' range)")
        lat.set_title("%s at 1000 frames/s: stamp to IOnNewFrame" % size)
    return save(fig, img, "copy.svg")


# --- the frame path's lock ---------------------------------------------------

FRAME_SIDES = [
    ("module", "module today"),
    ("model.today", "model: today's lock and gate"),
    ("model.once", "+ thread id once, inline"),
    ("model.cached", "+ debug flag cached"),
    ("model.inline", "+ inline lock word"),
    ("model.biased", "+ lock biased to the driver"),
    ("model.floor", "no gate, no lock (unsafe floor)"),
]


def plot_frame(run, img):
    if not run.has("frame.640x480.module.lock_ratio"):
        return None
    fig, ax = plt.subplots(figsize=(8, 3.8))
    labels, y = [], []
    for i, (side, label) in enumerate(FRAME_SIDES):
        v, e = errors(run, "frame.640x480.%s.lock_ratio" % side)
        if math.isnan(v):
            continue
        ax.errorbar([v], [i], xerr=e, fmt="o", color=BLUE if side != "module" else "black", capsize=3,
                    label="on the driver, paired with the bare consumer" if i == 1 else None)
        loop = side.replace("model.", "")
        lv, le = errors(run, "gate.loop.%s_lock_ratio" % loop)
        if side != "module" and not math.isnan(lv):
            ax.errorbar([lv], [i + 0.2], xerr=le, fmt="x", color=ORANGE, capsize=2,
                        label="in a loop of its own" if i == 1 else None)
        labels.append(label)
        y.append(i)
    ax.axvline(1.0, color=RED, linestyle="--", linewidth=1, label="goal: one lock round trip")
    ax.set_yticks(y)
    ax.set_yticklabels(labels)
    ax.invert_yaxis()
    ax.set_xlim(left=min(0, ax.get_xlim()[0]))
    ax.set_xlabel("ns added per frame / one uncontended QMutex lock + unlock (bars: 5 sets' range)")
    ax.set_title("Circular path, 640x480: what the frame path adds, in lock round trips")
    ax.legend(fontsize=7, loc="lower right")
    return save(fig, img, "frame.svg")
