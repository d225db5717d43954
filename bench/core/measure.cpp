// Driver set-up, clocks, stamps and the quiet log of the benchmarks.
#include "measure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <thread>

#include "fgsim/control.h"

namespace vxbench {

void prepareDriver(int boards, Size size, double fps, bool fillEvery)
{
    fgsim::reset();
    fgsim::setBoardCount(boards > 4 ? boards : 4);
    fgsim::setJournalEnabled(false);
    for (int b = 0; b < boards; ++b) {
        fgsim::BoardConfig config = fgsim::boardConfig(b);
        config.width = size.width;
        config.height = size.height;
        config.bits = 8;
        config.pacing = fps > 0 ? fgsim::Pacing::Rate : fgsim::Pacing::Free;
        config.fps = fps > 0 ? fps : config.fps;
        config.fillOnce = !fillEvery;
        fgsim::setBoardConfig(b, config);
    }
}

int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return CPU_COUNT(&set);
}

Sampler::Sampler(std::function<std::vector<double>()> count, std::chrono::milliseconds period)
    : m_count(std::move(count)), m_period(period)
{
    m_thread = std::thread([this] {
        const auto start = std::chrono::steady_clock::now();
        for (auto next = start; !m_stop.load(); next += m_period) {
            std::vector<double> row{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
            for (double v : m_count())
                row.push_back(v);
            m_rows.push_back(std::move(row));
            std::this_thread::sleep_until(next + m_period);
        }
    });
}

void Sampler::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

Sampler::~Sampler()
{
    stop();
}

uint64_t steadyNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

Stamp readStamp(const unsigned char* frame)
{
    Stamp s;
    std::memcpy(&s.sequence, frame, 4);
    std::memcpy(&s.timeNs, frame + 4, 8);
    return s;
}

Window& Window::operator+=(const Window& other)
{
    frames += other.frames;
    seconds += other.seconds;
    cpuSeconds += other.cpuSeconds;
    allocations += other.allocations;
    return *this;
}

void pass(std::chrono::milliseconds length, bool pump)
{
    if (!pump) {
        std::this_thread::sleep_for(length);
        return;
    }
    // One pass of the event loop at a time up to the deadline: a quit timer can
    // starve behind a stream of posted frames, the deadline cannot. The ticker
    // only wakes a loop that has nothing else to do.
    QTimer ticker;
    ticker.start(5);
    const uint64_t end = steadyNs() + uint64_t(std::chrono::nanoseconds(length).count());
    while (steadyNs() < end)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

OneCore::OneCore()
{
    static_assert(sizeof(cpu_set_t) <= sizeof m_previous, "room for a cpu_set_t");
    cpu_set_t previous, one;
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof previous, &previous) != 0)
        return;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    std::memcpy(m_previous, &previous, sizeof previous);
    m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneCore::~OneCore()
{
    if (m_pinned)
        sched_setaffinity(0, sizeof(cpu_set_t), reinterpret_cast<const cpu_set_t*>(m_previous));
}

void pumpWhile(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done.store(true);
    });
    QTimer ticker;
    ticker.start(5);
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
}

namespace {
std::atomic<uint64_t> g_dropped{0};

void dropLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_dropped.fetch_add(1, std::memory_order_relaxed);
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "module: %s\n", text.toLocal8Bit().constData());
}


int g_quietDepth = 0;

void showDebug(bool on)
{
    QLoggingCategory::setFilterRules(on ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
}
}  // namespace

QuietLog::QuietLog(bool debug)
    : m_previous(qInstallMessageHandler(dropLine)), m_debugBefore(QLoggingCategory::defaultCategory()->isDebugEnabled())
{
    ++g_quietDepth;
    showDebug(debug);
}

QuietLog::~QuietLog()
{
    // The outermost one gives the host its own rules back.
    if (--g_quietDepth == 0)
        QLoggingCategory::setFilterRules(QString());
    else
        showDebug(m_debugBefore);
    qInstallMessageHandler(m_previous);
}

uint64_t QuietLog::dropped()
{
    return g_dropped.load(std::memory_order_relaxed);
}

}  // namespace vxbench
