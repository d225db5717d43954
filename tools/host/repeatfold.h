// Folding repeats, as a host shows the module's log: a line that repeats the
// one before it is counted, not shown again, and the count comes once another
// line (or other output) ends the run.
#pragma once

#include <QString>

#include <cstdint>

namespace vxhost {

class RepeatFolder
{
public:
    // True when `line` is the line of the run under way: counted, not shown.
    bool repeat(const QString& line);
    // A run of `line`, which has just been shown.
    void begin(const QString& line);
    // Ends the run: how many times its line came (0: no run was under way).
    uint64_t end();

    // "  ... x9": the count of a run that came more than once, as it is shown.
    static QString countText(uint64_t times);

private:
    QString m_line;
    uint64_t m_times = 0;
};

}  // namespace vxhost
