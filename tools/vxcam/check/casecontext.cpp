// A case's cameras and its protocol back to the check.
#include "casecontext.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "casetable.h"
#include "optionrecord.h"
#include "protocol.h"

namespace vxcam::check {

// Ends the case by unwinding to the code that runs it, so the statements after a failed check are
// not reached.
void failCase(const QString& detail)
{
    throw CaseEnd{Verdict::fail(detail)};
}

void skipCase(const QString& detail)
{
    throw CaseEnd{Verdict::skip(detail)};
}

// Builds the option record from the common options and creates the camera from it. Record and
// callback are members because the module is handed pointers to both; they have to stay in place
// as long as the camera may use them.
Rig::Rig(CaseContext& context, bool testMode, bool sendFrame) : m_context(context), m_frames(context.platform())
{
    const CommonOptions& common = context.options().common;
    vxhost::CameraValues values;
    values.cameraName = common.cameraName;
    values.board = common.board;
    values.boardType = common.boardType;
    values.bytesPerPixel = common.bytesPerPixel;
    values.testMode = testMode;
    values.sendFrame = sendFrame;
    m_option = vxhost::optionRecord(values);
    context.step(QStringLiteral("Camera_Create"));
    m_camera = context.module().create(&m_option, &m_frames);
    require(m_camera != nullptr, QStringLiteral("Camera_Create returned no camera"));
    // The camera is known only once create has returned, so the callback object learns of it
    // afterwards.
    m_frames.setCamera(m_camera);
}

QString Rig::where(const QString& call, const QString& label) const
{
    return label.isEmpty() ? call : QStringLiteral("%1 (%2)").arg(call, label);
}

void Rig::open(const QString& label)
{
    const QString what = where(QStringLiteral("IOpenCamera"), label);
    m_context.step(what);
    const int result = m_camera->IOpenCamera();
    require(result == 1, QStringLiteral("%1 answered %2").arg(what).arg(result));
    // An answer of 1 is not enough: the public fields must agree with it, and the geometry must be
    // filled in.
    require(m_camera->bOpened, QStringLiteral("%1 answered 1 but bOpened is false").arg(what));
    require(m_camera->nWidth > 0 && m_camera->nHeight > 0 && m_camera->nImageSize > 0,
            QStringLiteral("%1 left the geometry at %2").arg(what, m_context.geometryOf(m_camera)));
}

void Rig::close(const QString& label)
{
    const QString what = where(QStringLiteral("ICloseCamera"), label);
    m_context.step(what);
    m_camera->ICloseCamera();
    require(!m_camera->bOpened, QStringLiteral("bOpened still true after %1").arg(what));
    require(!m_camera->bStarted, QStringLiteral("bStarted still true after %1").arg(what));
}

void Rig::start(const QString& label)
{
    const QString what = where(QStringLiteral("IStartCamera"), label);
    m_context.step(what);
    const int result = m_camera->IStartCamera();
    require(result == 1, QStringLiteral("%1 answered %2").arg(what).arg(result));
    require(m_camera->bStarted, QStringLiteral("%1 answered 1 but bStarted is false").arg(what));
}

void Rig::stop(const QString& label)
{
    const QString what = where(QStringLiteral("IStopCamera"), label);
    m_context.step(what);
    m_camera->IStopCamera();
    require(!m_camera->bStarted, QStringLiteral("bStarted still true after %1").arg(what));
    // The trigger mode must also fall back to 0, not just the started flag.
    require(m_camera->nCurTriggerMode == 0,
            QStringLiteral("nCurTriggerMode %1 after %2 (0 while stopped)").arg(m_camera->nCurTriggerMode).arg(what));
}

void Rig::awaitFrames(int since, int count, const QString& label)
{
    m_context.step(QStringLiteral("waiting for %1 frame(s) %2").arg(count).arg(label));
    // since is a frame count taken earlier: with since 10 and count 5 this waits for a total of
    // 15. If only 12 have come, the case fails with "2 of 5 frames".
    if (m_frames.waitCount(since + count, m_context.frameWait()))
        return;
    const int got = m_frames.count() - since;
    const double seconds = m_context.frameWait().count() / 1000.0;
    if (got == 0)
        failCase(QStringLiteral("no frame within %1 s %2").arg(seconds).arg(label));
    failCase(QStringLiteral("%1 of %2 frames within %3 s %4").arg(got).arg(count).arg(seconds).arg(label));
}

void Rig::expectQuiet(const QString& label)
{
    m_context.step(QStringLiteral("watching for frames after %1").arg(label));
    const Clock::time_point from = Clock::now();
    // Remembers the count before watching, so that the report can pick out the first late frame.
    const int before = m_frames.count();
    const int late = m_frames.watch(m_context.quietPeriod());
    if (late == 0)
        return;
    const std::vector<SeenFrame> frames = m_frames.frames(before);
    const auto after = frames.empty() ? 0
        : std::chrono::duration_cast<std::chrono::milliseconds>(frames.front().at - from).count();
    // A frame stamped just before the watch began would give a negative time, so the figure is
    // held at 0 or above.
    failCase(QStringLiteral("%1 frame(s) within %2 ms after %3 returned (the first %4 ms after)")
                 .arg(late).arg(m_context.quietPeriod().count()).arg(label).arg(std::max<long long>(after, 0)));
}

void Rig::destroy(const QString& label)
{
    if (m_camera == nullptr)
        return;
    m_context.step(where(QStringLiteral("Camera_Delete"), label));
    ICameraObject* camera = m_camera;
    // Cleared before the delete, so that a second call returns early and destroyed() is already
    // true while the module is still busy.
    m_camera = nullptr;
    m_context.module().destroy(camera);
}

bool Rig::destroyElsewhere(const QString& label)
{
    if (m_camera == nullptr)
        return true;
    m_context.step(label);
    // The flag is shared because the thread may outlive this call: a local variable would be gone
    // when a late delete sets it. For the same reason the camera pointer is captured by value, and
    // the module reference leads to the context's module.
    auto done = std::make_shared<std::atomic<bool>>(false);
    ICameraObject* camera = m_camera;
    m_camera = nullptr;
    const vxhost::Module& module = m_context.module();
    std::thread deleter([done, camera, &module] {
        module.destroy(camera);
        done->store(true);
    });
    if (m_frames.waitUntil([&] { return done->load(); }, m_context.frameWait())) {
        // The flag is set as the thread's last step, so this join does not wait on the module.
        deleter.join();
        return true;
    }
    // Joining a stuck thread would hang the case, and destroying a joinable std::thread would
    // terminate the process.
    deleter.detach();
    m_context.abandonThread();
    return false;
}

CaseContext::CaseContext(const CheckOptions& options, Platform& platform, const vxhost::Module& module)
    : m_options(options), m_platform(platform), m_module(module)
{
}

CaseContext::~CaseContext() = default;

void CaseContext::step(const QString& what) const
{
    protocolLine(QStringLiteral("@step ") + what);
}

Rig& CaseContext::camera(bool testMode, bool sendFrame)
{
    // Constructed in place so a failing Camera_Create still leaves nothing behind.
    m_rigs.push_back(nullptr);
    // The slot exists before the constructor runs. If that throws, a null entry stays behind,
    // which teardown passes over. Rigs are held by pointer, so a reference returned earlier stays
    // valid when the vector grows.
    m_rigs.back().reset(new Rig(*this, testMode, sendFrame));
    return *m_rigs.back();
}

void CaseContext::teardown()
{
    // Goes through the cameras in the order they were created; those the case has already deleted
    // are left alone by destroy.
    for (std::unique_ptr<Rig>& rig : m_rigs) {
        if (rig)
            rig->destroy(QStringLiteral("teardown"));
    }
    // A camera deleted away from its creator may go on this thread's event loop.
    if (!m_rigs.empty() && m_rigs.front())
        m_rigs.front()->frames().watch(std::chrono::milliseconds(20));
}

std::chrono::milliseconds CaseContext::frameWait() const
{
    // Five seconds at scale 1, 10000 ms at scale 2 and 2500 ms at 0.5, rounded to whole
    // milliseconds.
    return std::chrono::milliseconds(std::llround(5000 * m_options.timeScale));
}

QString CaseContext::geometryOf(const ICameraObject* camera) const
{
    return QStringLiteral("%1x%2, %3 bits, %4 bytes")
        .arg(camera->nWidth).arg(camera->nHeight).arg(camera->nBitsPerPixel).arg(camera->nImageSize);
}

}  // namespace vxcam::check
