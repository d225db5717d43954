// Runs of one line.
#include "repeatfold.h"

namespace vxhost {

bool RepeatFolder::repeat(const QString& line)
{
    // The count is tested first because end() leaves an empty line behind: without it, an empty
    // line would match when no run is under way.
    if (m_times == 0 || line != m_line)
        return false;
    ++m_times;
    return true;
}

void RepeatFolder::begin(const QString& line)
{
    m_line = line;
    m_times = 1;
}

uint64_t RepeatFolder::end()
{
    const uint64_t times = m_times;
    m_times = 0;
    m_line.clear();
    return times;
}

QString RepeatFolder::countText(uint64_t times)
{
    return QStringLiteral("  ... x%1").arg(times);
}

}  // namespace vxhost
