// The figures, the goals they are judged by, and how they are printed.
#include "results.h"

#include <cmath>
#include <fstream>
#include <thread>

namespace vxbench {

void Results::add(const std::string& key, const std::string& label, double value, const std::string& unit)
{
    m_figures.push_back(Figure{key, label, value, unit});
}

void Results::append(const Results& other)
{
    m_figures.insert(m_figures.end(), other.m_figures.begin(), other.m_figures.end());
    m_goals.insert(m_goals.end(), other.m_goals.begin(), other.m_goals.end());
    seconds += other.seconds;
}

bool Results::find(const std::string& key, double* value) const
{
    for (const Figure& f : m_figures)
        if (f.key == key) {
            *value = f.value;
            return true;
        }
    return false;
}

namespace {

void goalIf(Results& r, const std::string& key, const std::string& text, double target, bool atLeast,
            const std::string& note = std::string())
{
    double v = 0;
    if (r.find(key, &v))
        r.addGoal(Goal{text, v, target, atLeast, note});
}

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown CPU";
}

std::string number(double v)
{
    char text[64];
    if (v != 0 && (std::fabs(v) >= 1e7 || std::fabs(v) < 1e-3))
        std::snprintf(text, sizeof text, "%.4g", v);
    else if (std::fabs(v) >= 100)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

}  // namespace

void judgeGoals(Results& r)
{
    goalIf(r, "circular.640x480.ratio", "circular 640x480: plug-in / bare consumer frame rate >= 0.9", 0.9, true);
    goalIf(r, "circular.640x480.added_ns", "circular 640x480: time added per frame, debug off <= 1000 ns", 1000, false);
    goalIf(r, "circular.640x480.alloc_per_frame", "circular 640x480: allocations per delivered frame = 0", 0, false);
    goalIf(r, "copy.2048x2048.ratio", "copy 2048x2048: copy-and-signal / memcpy bandwidth >= 0.8", 0.8, true);
    const unsigned cores = std::thread::hardware_concurrency();
    goalIf(r, "boards.8.scaling", "8 boards: aggregate / (8 x one board) >= 0.8", 0.8, true,
           cores < 16 ? "8 boards run 8 driver threads; this machine has " + std::to_string(cores) + " cores" : "");
    goalIf(r, "sustained.bi.lost", "sustained circular: frames lost by the board = 0", 0, false);
    goalIf(r, "sustained.bi.gaps", "sustained circular: gaps in the stamps' sequence = 0", 0, false);
}

std::string machineLine()
{
    return cpuModel() + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

void printResults(const Results& r, std::FILE* out)
{
    std::fprintf(out, "\nvxbench: %s\n", machineLine().c_str());
    std::fprintf(out, "%-34s %-44s %14s  %s\n", "figure", "what", "value", "unit");
    for (const Figure& f : r.figures())
        std::fprintf(out, "%-34s %-44s %14s  %s\n", f.key.c_str(), f.label.c_str(), number(f.value).c_str(),
                     f.unit.c_str());
    if (!r.goals().empty())
        std::fprintf(out, "\ngoals\n");
    for (const Goal& g : r.goals()) {
        std::fprintf(out, "  %-66s %12s  %s\n", g.text.c_str(), number(g.measured).c_str(),
                     g.met() ? "met" : "NOT MET");
        if (!g.note.empty() && !g.met())
            std::fprintf(out, "    (%s)\n", g.note.c_str());
    }
    std::string keys = "# ";
    std::string row;
    for (const Figure& f : r.figures()) {
        keys += (row.empty() ? "" : "\t") + f.key;
        row += (row.empty() ? "" : "\t") + number(f.value);
    }
    std::fprintf(out, "\n%s\n%s\n", keys.c_str(), row.c_str());
}

}  // namespace vxbench
