// One grab run on the main thread: opens and starts the camera, runs the Qt
// event loop (the module's reconnect arrives there as a queued call) until the
// frames, the time or the user say stop, stops the camera at once, then lets
// the writers finish what is queued.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

#include "csvlog.h"
#include "framesink.h"
#include "grabend.h"
#include "grab.h"
#include "recorder.h"
#include "session.h"
#include "sim/simulator.h"
#include "summary.h"

namespace vxcam {

class GrabRun : public QObject
{
    Q_OBJECT
public:
    GrabRun(Session& session, const GrabOptions& options);
    ~GrabRun() override;
    int exec();

private:
    using End = EndCause;
    EndClues endClues() const;

    bool startOutputs();
    bool openAndStart(ICameraObject* camera);
    void checkRoom(const ICameraObject& camera);
    void checkRecording();
    void takeDown(ICameraObject* camera);
    void onTick();
    void beginEnd(End reason);
    void endNow();
    void checkStall();
    void showProgress();
    void drain();
    void closeCsv();
    bool saveLast(const vxrecord::Frame& last);
    void printSummary();
    bool writeJson(const SummaryInput& in);
    // What the driver counted on the board so far (produced, lost); false
    // where the platform counts nothing.
    bool boardCounts(vxhost::sim::Counts* counts) const;

    Session& m_session;
    const GrabOptions m_options;
    std::unique_ptr<vxrecord::Recorder> m_recorder;
    CsvLog m_csv;
    FrameSink m_sink;
    QEventLoop m_loop;
    QTimer m_tick;
    std::chrono::steady_clock::time_point m_started{};
    double m_elapsed = 0;
    End m_end = End::None;
    bool m_endAsked = false;  // waiting for the frame that ends the run
    std::chrono::steady_clock::time_point m_endAskedAt{};
    bool m_hasEndAt = false;
    std::chrono::steady_clock::time_point m_endAt{};  // when the run was told to end
    QString m_endedBy = QStringLiteral("the end was asked");
    bool m_countsAtStart = false;
    vxhost::sim::Counts m_startCounts;
    double m_stopMs = -1;       // end to IStopCamera returned
    uint64_t m_queuedAtStop = 0;
    double m_drainSeconds = 0;
    bool m_cutShort = false;
    qint64 m_lastProgressMs = 0;
    uint64_t m_lastProgressFrames = 0;
    uint64_t m_lastProgressBytes = 0;
    bool m_showProgress = false;
    int m_exitCode = vxhost::ExitOk;
    QString m_geometry;
    QString m_savedLast;
};

}  // namespace vxcam
