// The goals a run is judged by, each a ratio against a yardstick measured in
// the same run where one exists, printed with the figures it is made of.
#include <cmath>
#include <string>

#include "results.h"

namespace vxbench {
namespace {

// A key that was not measured should read as NAN and not as a measured zero, so v starts there and
// find's result is dropped. A comparison with NAN is false, so the `> 0` tests in copyGoals take a
// missing count the same way as a count of 0.
double value(const Results& r, const std::string& key)
{
    double v = NAN;
    r.find(key, &v);
    return v;
}

// "12 345 /s [11 000 - 13 000]": a figure with its spread, where it has one.
std::string withSpread(const Results& r, const std::string& key, const std::string& unit)
{
    double v = 0, lo = 0, hi = 0;
    if (!r.find(key, &v))
        return "not measured";
    std::string text = formatNumber(v) + unit;
    // The range needs both ends; with only one of them stored the figure stands alone.
    if (r.find(key + "_min", &lo) && r.find(key + "_max", &hi))
        text += " [" + formatNumber(lo) + " - " + formatNumber(hi) + "]";
    return text;
}

// A goal whose key has no figure is left out, not failed, so a run of a few cases is judged on
// those alone. `atLeast` gives the direction: true for the ">=" goals, false for "<=" and "= 0".
// The limit stands twice, in `text` and in `target`, and both must change together.
void goalIf(Results& r, const std::string& key, const std::string& text, double target, bool atLeast,
            const std::string& yardstick = std::string(), const std::string& note = std::string())
{
    double v = 0;
    if (!r.find(key, &v))
        return;
    // Goal takes the note before the yardstick, the reverse of this function's parameters.
    Goal g{text, v, target, atLeast, note, yardstick};
    r.addGoal(g);
}

void copyGoals(Results& r)
{
    for (const char* size : {"2048x2048", "640x480"}) {
        const std::string k = std::string("copy.") + size + ".";
        const std::string module = "module " + withSpread(r, k + "fps", " /s");
        // Compared as a std::string, since == on two char pointers would compare addresses. The
        // large frame is held against a thread that copies and posts, the small one against the
        // owner's queued calls alone.
        if (std::string(size) == "2048x2048")
            goalIf(r, k + "yard_ratio",
                   std::string("copy ") + size
                       + " free-running: distinct frames delivered / (one thread: hot memcpy + queued call) >= 0.8",
                   0.8, true, module + "; yardstick " + withSpread(r, k + "yard_fps", " /s"));
        else
            goalIf(r, k + "hop_ratio",
                   std::string("copy ") + size
                       + " free-running: distinct frames delivered / owner's bare queued-call rate >= 0.8",
                   0.8, true, module + "; owner's queued calls " + withSpread(r, k + "hop_fps", " /s"));
        // At 1.5, three copies are made for every two frames delivered.
        goalIf(r, k + "copies_per_delivery", std::string("copy ") + size + ": copies made per frame delivered <= 1.5",
               1.5, false,
               "copies " + withSpread(r, k + "copies_fps", " /s") + " against " + module
                   + (value(r, k + "counts_copies") > 0 ? "" : " (copies: the driver's callbacks, each one copied)"));
        goalIf(r, k + "lost_per_gap",
               std::string("copy ") + size + ": frames lost between deliveries, counted by the module / stamps' gaps >= 0.95",
               0.95, true,
               value(r, k + "counts_lost") > 0 ? "" : "the module keeps no count of frames lost between deliveries");
    }
    for (const char* size : {"2048x2048", "640x480"}) {
        const std::string k = std::string("latency.copy.") + size + ".";
        // The two medians printed are per round while the judged ratio pools the frames of all
        // rounds, so dividing one by the other need not give it.
        goalIf(r, k + "module.p50_vs_today_all",
               std::string("copy ") + size + ", 1000 frames/s: latency p50 / today's hand-over's p50 <= 1.1", 1.1, false,
               "module " + withSpread(r, k + "module.p50_ns", " ns") + "; model of today's hand-over "
                   + withSpread(r, k + "today.p50_ns", " ns") + " (per round; the ratio is of all rounds' frames)");
    }
    double frames = 0;
    if (r.find("copy.2048x2048.memory_frames", &frames)) {
        // Built by hand because goalIf has no way to set `stated`. Only the 2048x2048 figure
        // decides whether the line appears; the 640x480 one is merely quoted.
        Goal g{"copy: frame buffers the module's open allocates, in frames (acquisition buffer included)", frames, 0,
               true, "", "at 640x480 " + formatNumber(value(r, "copy.640x480.memory_frames")) + " frames"};
        g.stated = true;
        r.addGoal(g);
    }
}

}  // namespace

// Run it once the measurements are in `r`: a figure added later gets no goal.
void judgeGoals(Results& r)
{
    // Scale, and the cost that carries across machines.
    double n = 0;
    // One board alone says nothing about boards in parallel.
    if (r.find("boards.parallel", &n) && n >= 2) {
        // Through int, because to_string of the double would give "4.000000" and no key would
        // match; 4 boards read "boards.4.scaling".
        const std::string count = std::to_string(int(n));
        const std::string b = "boards." + count + ".";
        const std::string text = count + " boards at 640x480 (min(8, cores - 1)): ";
        // With one board at 1000 /s, four have to reach 3200 /s together.
        goalIf(r, b + "scaling", text + "plug-in aggregate / (n x one board) >= 0.8", 0.8, true,
               "aggregate " + formatNumber(value(r, b + "fps")) + " /s, one board "
                   + formatNumber(value(r, "boards.1.fps")) + " /s");
        goalIf(r, b + "bare_scaling", text + "bare aggregate / (n x one board) >= 0.8", 0.8, true);
    }
    goalIf(r, "frame.640x480.module.lock_ratio",
           "circular 640x480: ns added per frame / one QMutex lock + unlock <= 1.0", 1.0, false,
           "added " + withSpread(r, "frame.640x480.module.added_ns", " ns") + "; QMutex lock + unlock "
               + withSpread(r, "frame.640x480.qmutex_ns", " ns") + " (median of 5 sets of 7 paired rounds)");
    // A count cannot be negative, so at most 0 means none at all: a single allocation in the whole
    // run already misses it.
    goalIf(r, "circular.640x480.alloc_per_frame", "circular 640x480: allocations per frame, debug off = 0", 0, false);
    goalIf(r, "debug.640x480.alloc_per_frame", "circular 640x480: allocations per frame, debug on <= 2", 2, false);
    goalIf(r, "registry.8.scaling", "registry: 8 threads' lookups / (8 x one thread's) >= 0.8", 0.8, true);
    copyGoals(r);
    // The first goals, kept beside them.
    goalIf(r, "circular.640x480.ratio", "circular 640x480: plug-in / bare consumer frame rate >= 0.9", 0.9, true);
    goalIf(r, "sustained.bi.lost", "sustained circular: frames lost by the board = 0", 0, false);
    goalIf(r, "sustained.bi.gaps", "sustained circular: gaps in the stamps' sequence = 0", 0, false);
}

}  // namespace vxbench
