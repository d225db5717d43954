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

}  // namespace

std::string formatNumber(double v)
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

std::string machineLine()
{
    return cpuModel() + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

void printResults(const Results& r, std::FILE* out)
{
    std::fprintf(out, "\nvxbench: %s\n", machineLine().c_str());
    std::fprintf(out, "%-34s %-44s %14s  %s\n", "figure", "what", "value", "unit");
    for (const Figure& f : r.figures())
        std::fprintf(out, "%-34s %-44s %14s  %s\n", f.key.c_str(), f.label.c_str(), formatNumber(f.value).c_str(),
                     f.unit.c_str());
    if (!r.goals().empty())
        std::fprintf(out, "\ngoals\n");
    for (const Goal& g : r.goals()) {
        std::fprintf(out, "  %-74s %12s  %s\n", g.text.c_str(), formatNumber(g.measured).c_str(),
                     g.stated ? "stated" : g.met() ? "met" : "NOT MET");
        if (!g.yardstick.empty())
            std::fprintf(out, "    %s\n", g.yardstick.c_str());
        if (!g.note.empty() && !g.met())
            std::fprintf(out, "    (%s)\n", g.note.c_str());
    }
    std::string keys = "# ";
    std::string row;
    for (const Figure& f : r.figures()) {
        keys += (row.empty() ? "" : "\t") + f.key;
        row += (row.empty() ? "" : "\t") + formatNumber(f.value);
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
    std::string goals = "goal\tmeasured\ttarget\tneeds\tmet\tnote\tyardstick\n";
    for (const Goal& g : r.goals())
        goals += g.text + "\t" + exact(g.measured) + "\t" + exact(g.target) + "\t"
                 + (g.stated ? "stated" : g.atLeast ? ">=" : "<=") + "\t" + (g.met() ? "yes" : "no") + "\t" + g.note
                 + "\t" + g.yardstick + "\n";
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
