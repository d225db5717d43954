// The journal of calls and the faults a test injects into them. Both have
// their own lock, taken last: a call looks for its fault and journals itself
// while it may hold its board's (or the serial line's) lock.
#include "driver.h"

namespace fgsim::detail {

// Reads the journal switch once, without the journal lock. A call that starts while it is off
// stays unjournaled even if it is turned on before finish.
ApiCall::ApiCall(const char* name, int board)
    : m_name(name), m_board(board), m_journal(state().journalOn.load(std::memory_order_relaxed))
{
}

std::optional<Fault> ApiCall::takeFault()
{
    State& s = state();
    // Spares calls the fault lock while no fault is queued.
    if (!s.anyFaults.load(std::memory_order_acquire))
        return std::nullopt;
    std::lock_guard<std::mutex> faults(s.faultMutex);
    auto it = s.faults.find(m_name);
    if (it == s.faults.end() || it->second.empty())
        return std::nullopt;
    // Only the front fault counts down. With after = 1 and count = 2, the first call takes skip to
    // 0 and works, the next two fail, and the second of those removes the fault.
    Fault& f = it->second.front();
    if (f.skip > 0) {
        --f.skip;  // one of the calls that work before the fault begins
        return std::nullopt;
    }
    // Copied first, because pop_front destroys what f refers to.
    Fault taken = f;
    // A remaining of -1 fails this test, so that fault stays in front and those queued behind it
    // wait until clearFaults.
    if (f.remaining > 0 && --f.remaining == 0) {
        it->second.pop_front();
        if (it->second.empty())
            s.faults.erase(it);
        s.anyFaults = !s.faults.empty();
    }
    return taken;
}

int64_t ApiCall::finish(int64_t status)
{
    if (!m_journal)
        return status;
    State& s = state();
    std::lock_guard<std::mutex> journal(s.journalMutex);
    // Checked again under the lock, so nothing is added once setJournalEnabled(false) has
    // returned.
    if (!s.journalOn)
        return status;
    // Counted before the limit is tested, so callCount stays exact when the journal is full.
    ++s.callCounts[m_name];
    if (s.journal.size() < kJournalLimit)
        s.journal.push_back(Call{m_name, std::move(m_args), m_board, status});
    else
        ++s.journalDropped;
    return status;
}

bool isWarningStatus(int64_t status)
{
    // 0xFFFF is still an error and 0x10000 the first warning; the negative serial codes never
    // count as warnings.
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
    // A queued count of 0 would never be used up, since takeFault removes a fault only when
    // remaining drops from 1 to 0.
    if (count == 0)
        return;
    State& s = state();
    std::lock_guard<std::mutex> faults(s.faultMutex);
    s.faults[call].push_back(Fault{status, count < 0 ? -1 : count, after});
    s.anyFaults = true;
}

void clearFaults()
{
    State& s = state();
    std::lock_guard<std::mutex> faults(s.faultMutex);
    s.faults.clear();
    s.anyFaults = false;
}

std::vector<Call> journal()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    return s.journal;
}

std::vector<std::string> journalNames()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    std::vector<std::string> names;
    names.reserve(s.journal.size());
    for (const Call& c : s.journal)
        names.push_back(c.name);
    return names;
}

int callCount(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    auto it = s.callCounts.find(name);
    // Uses find, as operator[] would add an entry for each name asked about.
    return it == s.callCounts.end() ? 0 : it->second;
}

uint64_t journalDropped()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    return s.journalDropped;
}

void clearJournal()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    s.journal.clear();
    s.journalDropped = 0;
    s.callCounts.clear();
}

void setJournalEnabled(bool enabled)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.journalMutex);
    // Calls already recorded and their counts are kept.
    s.journalOn = enabled;
}

}  // namespace fgsim
