// The journal of calls and the faults a test injects into them. Every API call
// passes through ApiCall with the driver lock held.
#include "driver.h"

namespace fgsim::detail {

ApiCall::ApiCall(const char* name, std::string args, int board)
    : m_name(name), m_args(std::move(args)), m_board(board)
{
}

std::optional<Fault> ApiCall::takeFault()
{
    State& s = state();
    auto it = s.faults.find(m_name);
    if (it == s.faults.end() || it->second.empty())
        return std::nullopt;
    Fault& f = it->second.front();
    if (f.skip > 0) {
        --f.skip;  // one of the calls that work before the fault begins
        return std::nullopt;
    }
    Fault taken = f;
    if (f.remaining > 0 && --f.remaining == 0)
        it->second.pop_front();
    return taken;
}

int64_t ApiCall::finish(int64_t status)
{
    State& s = state();
    if (!s.journalOn)
        return status;
    ++s.callCounts[m_name];
    if (s.journal.size() < kJournalLimit)
        s.journal.push_back(Call{m_name, std::move(m_args), m_board, status});
    else
        ++s.journalDropped;
    return status;
}

bool isWarningStatus(int64_t status)
{
    return status >= 0x10000;
}

}  // namespace fgsim::detail

namespace fgsim {
using namespace detail;

void injectFault(const std::string& call, int64_t status, int count, int after)
{
    if (!isKnownCall(call)) {
        complain("injectFault: unknown call '" + call + "'");
        return;
    }
    if (after < 0) {
        complain("injectFault: " + call + ": " + std::to_string(after) + " calls to let through (expected >= 0)");
        return;
    }
    if (count == 0)
        return;
    Lock lock = lockDriver();
    state().faults[call].push_back(Fault{status, count < 0 ? -1 : count, after});
}

void clearFaults()
{
    Lock lock = lockDriver();
    state().faults.clear();
}

std::vector<Call> journal()
{
    Lock lock = lockDriver();
    return state().journal;
}

std::vector<std::string> journalNames()
{
    Lock lock = lockDriver();
    std::vector<std::string> names;
    names.reserve(state().journal.size());
    for (const Call& c : state().journal)
        names.push_back(c.name);
    return names;
}

int callCount(const std::string& name)
{
    Lock lock = lockDriver();
    auto it = state().callCounts.find(name);
    return it == state().callCounts.end() ? 0 : it->second;
}

uint64_t journalDropped()
{
    Lock lock = lockDriver();
    return state().journalDropped;
}

void clearJournal()
{
    Lock lock = lockDriver();
    state().journal.clear();
    state().journalDropped = 0;
    state().callCounts.clear();
}

void setJournalEnabled(bool enabled)
{
    Lock lock = lockDriver();
    state().journalOn = enabled;
}

}  // namespace fgsim
