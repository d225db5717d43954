// vxcam_soak: one camera at 1000 frames/s for an hour (by default), stopped and
// started every 10 s, and every 60 s replaced by a new camera object whose first
// test frame is offset, so that the module reconnects by itself. Prints the
// resident memory growth after warm-up and the stop latency at the end against
// the start; exits 1 when the memory grew by 1 MiB or more, when frames stopped
// coming or came out of order, or when a reconnect did not happen.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <string>

#include "driversetup.h"
#include "exitcode.h"
#include "modulelog.h"
#include "sim/simulator.h"
#include "soakcamera.h"
#include "soakreport.h"

namespace {

constexpr int kBoard = 0;
constexpr uint64_t kGrowthGoalKiB = 1024;

std::atomic<uint64_t> g_reconnectLines{0};
std::atomic<uint64_t> g_warnings{0};

// The module logs a line per frame at debug level; a soak keeps the numbers only.
void countLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        g_warnings.fetch_add(1, std::memory_order_relaxed);
    if (vxhost::readModuleLine(type, text).reconnect)
        g_reconnectLines.fetch_add(1, std::memory_order_relaxed);
}

struct Settings {
    double seconds = 3600, fps = 1000, cycle = 10, reconnect = 60, warmup = -1;
    QString config, module;
    bool debugLines = false;
};

bool parse(const QCoreApplication& app, Settings* s)
{
    QCommandLineParser p;
    p.setApplicationDescription("Soak: frames, start/stop cycles and reconnects for a long time; memory and stop latency.");
    p.addHelpOption();
    p.addOptions({{"seconds", "Run time (3600).", "s"},
                  {"fps", "Frame rate (1000).", "n"},
                  {"cycle", "Seconds between a stop and start (10).", "s"},
                  {"reconnect", "Seconds between reconnects (60).", "s"},
                  {"warmup", "Seconds before the memory baseline (two reconnect periods).", "s"},
                  {"config", "Extra driver settings (FGSIM_CONFIG syntax).", "text"},
                  {"module", "The plug-in to load.", "path"},
                  {"debug-lines", "Keep the module's debug lines on (they are built, then dropped)."}});
    p.process(app);
    bool ok = true;
    auto number = [&](const char* name, double* out) {
        if (!p.isSet(name))
            return;
        bool good = false;
        *out = p.value(name).toDouble(&good);
        if (!good || *out <= 0) {
            std::fprintf(stderr, "vxcam_soak: --%s wants a positive number\n", name);
            ok = false;
        }
    };
    number("seconds", &s->seconds);
    number("fps", &s->fps);
    number("cycle", &s->cycle);
    number("reconnect", &s->reconnect);
    number("warmup", &s->warmup);
    if (s->warmup < 0)
        s->warmup = 2 * s->reconnect;
    s->config = p.value("config");
    s->module = p.value("module");  // empty: VXCAM_MODULE, then beside the program, then the build's
    s->debugLines = p.isSet("debug-lines");
    return ok;
}

// Moves of the camera to its test pattern so far; the driver's record of the
// line is emptied on the way, so that it does not grow for an hour.
class PatternMoves
{
public:
    uint64_t count()
    {
        m_moves += vxhost::sim::takeSerialWrites(kBoard, QStringLiteral("S=2\r"));
        return m_moves;
    }

private:
    uint64_t m_moves = 0;
};

class Soak
{
public:
    Soak(const Settings& s, soak::SoakCamera& camera) : m_s(s), m_camera(camera) {}

    bool begin()
    {
        m_clock.start();
        m_nextCycle = m_s.cycle;
        m_nextReconnect = m_s.reconnect;
        return m_camera.createAndStart();
    }

    // Called ten times a second; false once the run is over.
    bool tick()
    {
        const double t = m_clock.elapsed() / 1000.0;
        sample(t);
        if (t >= m_s.seconds)
            return false;
        if (t >= m_nextReconnect) {
            replaceCamera();
            m_nextReconnect += m_s.reconnect;
            m_nextCycle = t + m_s.cycle;
        } else if (t >= m_nextCycle) {
            cycle();
            m_nextCycle += m_s.cycle;
        }
        return true;
    }

    soak::Figures figures;

private:
    void sample(double t)
    {
        const uint64_t rss = soak::residentKiB();
        figures.rssPeakKiB = std::max(figures.rssPeakKiB, rss);
        if (figures.rssWarmKiB == 0 && t >= m_s.warmup)
            figures.rssWarmKiB = rss;
        figures.rssEndKiB = rss;
    }

    void cycle()
    {
        ICameraObject* camera = m_camera.camera();
        QElapsedTimer stop;
        stop.start();
        camera->IStopCamera();
        figures.stopUs.push_back(stop.nsecsElapsed() / 1000.0);
        camera->IStartCamera();
        m_moves.count();
        ++figures.cycles;
    }

    // The next move to the test pattern is offset: the new camera's first test
    // frame fails, the module reconnects, and the second move shows it good.
    void replaceCamera()
    {
        m_camera.takeDown();
        QString error;
        if (!vxhost::sim::configureBoard(kBoard, QStringLiteral("offset=%1").arg(m_moves.count() + 1), &error))
            std::fprintf(stderr, "vxcam_soak: %s\n", qPrintable(error));
        if (!m_camera.createAndStart())
            std::fprintf(stderr, "vxcam_soak: the new camera did not open and start\n");
        ++figures.recreations;
    }

    const Settings& m_s;
    soak::SoakCamera& m_camera;
    QElapsedTimer m_clock;
    PatternMoves m_moves;
    double m_nextCycle = 0, m_nextReconnect = 0;
};

int verdict(const soak::Figures& f)
{
    int code = 0;
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "vxcam_soak: %s\n", why);
        code = 1;
    };
    if (f.rssEndKiB >= f.rssWarmKiB + kGrowthGoalKiB)
        fail("resident memory grew by 1 MiB or more after warm-up");
    if (f.frames == 0)
        fail("no frame reached the host");
    if (f.outOfOrder != 0)
        fail("frames came out of order");
    if (f.reconnects < f.recreations)
        fail("a replaced camera did not reconnect");
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!parse(app, &settings))
        return 2;
    qInstallMessageHandler(countLine);
    if (!settings.debugLines)
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    QString error;
    const QString config = QStringLiteral("fps=%1 %2").arg(QString::fromStdString(std::to_string(settings.fps)), settings.config);
    if (vxhost::prepareDriver(config, &error) != vxhost::ExitOk) {
        std::fprintf(stderr, "vxcam_soak: driver settings: %s\n", qPrintable(error));
        return 2;
    }
    soak::SoakCamera camera(settings.module, kBoard);
    if (!camera.loaded()) {
        std::fprintf(stderr, "vxcam_soak: %s\n", qPrintable(camera.error()));
        return 2;
    }
    Soak run(settings, camera);
    if (!run.begin()) {
        std::fprintf(stderr, "vxcam_soak: the camera did not open and start\n");
        return 1;
    }
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!run.tick())
            app.quit();
    });
    ticker.start(100);
    app.exec();

    soak::Figures& f = run.figures;
    f.seconds = settings.seconds;
    f.fps = settings.fps;
    camera.takeDown();
    f.frames = camera.counter.frames.load();
    f.outOfOrder = camera.counter.outOfOrder.load();
    f.reconnects = g_reconnectLines.load();
    vxhost::sim::Counts c;
    vxhost::sim::counts(kBoard, &c);
    f.produced = c.produced;
    f.lost = c.lost;
    soak::print(stdout, f);
    std::printf("log lines above debug: %llu\n", static_cast<unsigned long long>(g_warnings.load()));
    return verdict(f);
}
