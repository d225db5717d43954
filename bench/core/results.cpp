// The figures, the goals they are judged by, and how they are printed.
#include "results.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace vxbench {

void Results::add(const std::string& key, const std::string& label, double value, const std::string& unit)
{
    m_figures.push_back(Figure{key, label, value, unit});
}

Spread spreadOf(std::vector<double> v)
{
    Spread s;
    s.repeats = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    // The lower middle of an even count: a figure that happened, not a mean of two.
    s.median = v[(v.size() - 1) / 2];
    return s;
}

double median(std::vector<double> v)
{
    return spreadOf(std::move(v)).median;
}

void Results::addSpread(const std::string& key, const std::string& label, const std::vector<double>& values,
                        const std::string& unit)
{
    const Spread s = spreadOf(values);
    add(key, label + " (median of " + std::to_string(s.repeats) + ")", s.median, unit);
    add(key + "_min", label + ", least", s.min, unit);
    add(key + "_max", label + ", greatest", s.max, unit);
}

void Results::append(const Results& other)
{
    m_figures.insert(m_figures.end(), other.m_figures.begin(), other.m_figures.end());
    m_goals.insert(m_goals.end(), other.m_goals.begin(), other.m_goals.end());
    m_series.insert(m_series.end(), other.m_series.begin(), other.m_series.end());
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
    // Scale, and the cost that carries across machines.
    double n = 0;
    // One board alone says nothing about boards in parallel.
    if (r.find("boards.parallel", &n) && n >= 2) {
        const std::string count = std::to_string(int(n));
        const std::string b = "boards." + count + ".";
        const std::string text = count + " boards at 640x480 (min(8, cores - 1)): ";
        goalIf(r, b + "scaling", text + "plug-in aggregate / (n x one board) >= 0.8", 0.8, true);
        goalIf(r, b + "bare_scaling", text + "bare aggregate / (n x one board) >= 0.8", 0.8, true);
    }
    goalIf(r, "circular.640x480.added_ns", "circular 640x480: ns added per frame over the bare consumer <= 15", 15,
           false);
    goalIf(r, "circular.640x480.alloc_per_frame", "circular 640x480: allocations per frame, debug off = 0", 0, false);
    goalIf(r, "debug.640x480.alloc_per_frame", "circular 640x480: allocations per frame, debug on <= 2", 2, false);
    goalIf(r, "registry.8.scaling", "registry: 8 threads' lookups / (8 x one thread's) >= 0.8", 0.8, true);
    // The first goals, kept beside them (the stricter ns and boards goals above
    // stand for their 1000 ns and 8-board ones).
    goalIf(r, "circular.640x480.ratio", "circular 640x480: plug-in / bare consumer frame rate >= 0.9", 0.9, true);
    goalIf(r, "copy.2048x2048.copy_ratio", "copy 2048x2048: copies made / memcpy bandwidth >= 0.8", 0.8, true);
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
        std::fprintf(out, "  %-74s %12s  %s\n", g.text.c_str(), number(g.measured).c_str(),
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

namespace {

// Full precision for the files: the plot script rounds.
std::string exact(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool writeFile(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out)
        return true;
    *error = path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool writeResults(const Results& r, const std::string& dir, const std::string& program, std::string* error)
{
    const std::string base = dir + "/" + program + ".";
    std::string figures = "key\tvalue\tunit\tlabel\n";
    for (const Figure& f : r.figures())
        figures += f.key + "\t" + exact(f.value) + "\t" + f.unit + "\t" + f.label + "\n";
    std::string goals = "goal\tmeasured\ttarget\tneeds\tmet\tnote\n";
    for (const Goal& g : r.goals())
        goals += g.text + "\t" + exact(g.measured) + "\t" + exact(g.target) + "\t" + (g.atLeast ? ">=" : "<=") + "\t"
                 + (g.met() ? "yes" : "no") + "\t" + g.note + "\n";
    if (!writeFile(base + "figures.tsv", figures, error) || !writeFile(base + "goals.tsv", goals, error))
        return false;
    for (const Series& s : r.series()) {
        std::string text;
        for (size_t i = 0; i < s.columns.size(); ++i)
            text += (i == 0 ? "" : "\t") + s.columns[i];
        text += "\n";
        for (const std::vector<double>& row : s.rows) {
            for (size_t i = 0; i < row.size(); ++i)
                text += (i == 0 ? "" : "\t") + exact(row[i]);
            text += "\n";
        }
        if (!writeFile(base + s.name + ".tsv", text, error))
            return false;
    }
    return true;
}

}  // namespace vxbench
