"""One scripts/bench run as its folder left it, and numbers as a reader wants them."""

import csv
import math
import os


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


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

    def spread(self, key):
        """(median, least, greatest); the last two nan where the run kept no spread."""
        return self.value(key), self.value(key + "_min"), self.value(key + "_max")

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


def with_spread(run, key, fmt=num):
    """The median and, where the run kept it, the range over repeats: "24.1 ns (22.0–27.3)"."""
    v, lo, hi = run.spread(key)
    if math.isnan(v):
        return "not measured"
    if math.isnan(lo) or math.isnan(hi):
        return fmt(v)
    return "%s (%s–%s)" % (fmt(v), fmt(lo), fmt(hi))
