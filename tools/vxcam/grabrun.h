// One grab run on the main thread: opens and starts the camera, runs the Qt
// event loop (the module's reconnect arrives there as a queued call) until the
// frames, the time or the user say stop, then takes the camera down.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>

#include "framesink.h"
#include "grab.h"
#include "session.h"

namespace vxcam {

class GrabRun : public QObject
{
    Q_OBJECT
public:
    GrabRun(Session& session, const GrabOptions& options);
    int exec();

private:
    enum class End { None, Frames, Time, Interrupt, Stall };

    bool openAndStart(ICameraObject* camera);
    void takeDown(ICameraObject* camera);
    void onTick();
    void beginEnd(End reason);
    void checkStall();
    void showProgress();
    void writeQueued();
    bool saveLast(const FrameCopy& last);
    void printSummary();
    uint64_t boardLost() const;

    Session& m_session;
    const GrabOptions m_options;
    FrameSink m_sink;
    QEventLoop m_loop;
    QTimer m_tick;
    std::chrono::steady_clock::time_point m_started{};
    double m_elapsed = 0;
    End m_end = End::None;
    bool m_endAsked = false;  // waiting for the frame that ends the run
    std::chrono::steady_clock::time_point m_endAskedAt{};
    qint64 m_lastProgressMs = 0;
    uint64_t m_lastProgressFrames = 0;
    uint64_t m_lastProgressBytes = 0;
    bool m_showProgress = false;
    uint64_t m_saved = 0;
    uint64_t m_saveFailures = 0;
    int m_exitCode = ExitOk;
    QString m_geometry;
    QString m_savedLast;
};

}  // namespace vxcam
