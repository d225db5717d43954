// The figures of one bench run, printed as a table, the goals with their
// verdicts, and one tab-separated row at the end; and the same as files for
// the plot script: the figures, the goals and each series (a latency
// distribution, boards against rate, a rate over time) as tab-separated text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vxbench {

struct Figure {
    std::string key;    // "circular.640x480.ratio": the column of the tab-separated row
    std::string label;  // what it is, for the table
    double value = 0;
    std::string unit;
};

struct Goal {
    std::string text;    // "circular 640x480: module/bare frame rate >= 0.9"
    double measured = 0;
    double target = 0;
    bool atLeast = true;  // measured must be >= target (else <=)
    std::string note;     // why it is measured as it is, or why it cannot be met here
    std::string yardstick;  // the figures the ratio is made of, as measured in this run
    bool stated = false;    // a figure to state (memory), judged by nobody
    bool met() const { return stated || (atLeast ? measured >= target : measured <= target); }
};

// A figure over repeats: its median and the range around it.
struct Spread {
    double median = 0, min = 0, max = 0;
    size_t repeats = 0;
};
Spread spreadOf(std::vector<double> values);
double median(std::vector<double> values);

// A table of numbers too long for the summary row, e.g. a latency
// distribution or a rate sampled over time.
struct Series {
    std::string name;                  // "latency.bi": the file's name without ".tsv"
    std::vector<std::string> columns;  // "quantile", "ns"
    std::vector<std::vector<double>> rows;
};

class Results
{
public:
    void add(const std::string& key, const std::string& label, double value, const std::string& unit);
    // The median of `values` under `key`, their least and greatest under
    // `key`_min and `key`_max: a figure with its spread over repeats.
    void addSpread(const std::string& key, const std::string& label, const std::vector<double>& values,
                   const std::string& unit);
    void append(const Results& other);
    const std::vector<Figure>& figures() const { return m_figures; }
    // The value under `key`, or false when it was not measured in this run.
    bool find(const std::string& key, double* value) const;

    void addGoal(Goal goal) { m_goals.push_back(std::move(goal)); }
    const std::vector<Goal>& goals() const { return m_goals; }

    void addSeries(Series series) { m_series.push_back(std::move(series)); }
    const std::vector<Series>& series() const { return m_series; }

    double seconds = 0;  // time spent measuring, for the harness

private:
    std::vector<Figure> m_figures;
    std::vector<Goal> m_goals;
    std::vector<Series> m_series;
};

// Each goal whose figures were measured in `results`, judged.
void judgeGoals(Results& results);

std::string machineLine();
// A figure as the table prints it.
std::string formatNumber(double v);
// The table, the goals and, as its last line, the tab-separated row (preceded by
// a comment line that names its columns).
void printResults(const Results& results, std::FILE* out);

// Writes `dir`/`program`.figures.tsv (key, value, unit, label),
// `program`.goals.tsv and one `program`.<series>.tsv per series; `dir` must
// exist. False, with *error set, when a file cannot be written.
bool writeResults(const Results& results, const std::string& dir, const std::string& program, std::string* error);

}  // namespace vxbench
