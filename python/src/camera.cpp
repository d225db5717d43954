// The camera's contract calls on the owner thread.
#include "camera.h"

#include <QString>

#include <cstring>

#include "errors.h"
#include "logbridge.h"
#include "optionrecord.h"
#include "qtthread.h"
#include "vxcamera/serialcommand.h"

namespace vxpy {

namespace {

// Ends the pause that pauseOrThrow() began, however the call ends.
class PauseCalls
{
public:
    // Does not pause anything itself: make one only after pauseOrThrow() has returned, so that a
    // pause that failed is not resumed.
    explicit PauseCalls(Delivery& delivery) : m_delivery(delivery) {}
    ~PauseCalls() { m_delivery.resume(); }

private:
    Delivery& m_delivery;
};

}  // namespace

// Only stores the settings; the module's camera is made by open(), so a Camera that was never
// opened has nothing to take down.
Camera::Camera(const ModuleHandle* module, const CameraSettings& settings) : m_module(module), m_settings(settings)
{
}

// Expects the GIL to be held, as it is when Python drops the last reference. The GIL is let go for
// the wait because a running on_frame function needs it to finish.
Camera::~Camera()
{
    if (m_camera == nullptr)
        return;
    // Dropped without close(): the frames stop here, without waiting for Python.
    PyThreadState* saved = PyEval_SaveThread();
    // An exception leaving a destructor would end the process, so all of them stop here.
    try {
        if (m_delivery.pause(std::chrono::milliseconds(2000)))
            QtThread::instance().call([this] { takeDown(); });
    } catch (...) {
        // The package has shut down: nothing runs the contract any more.
    }
    PyEval_RestoreThread(saved);
    // Still set when the pause timed out or the Qt thread was gone: the module's camera then still
    // exists, so m_owned gives up its ownership instead of destroying what it holds.
    if (m_camera != nullptr)
        (void)m_owned.release();
}

std::string Camera::who() const
{
    return "camera " + m_settings.name + " (board " + std::to_string(m_settings.board) + ")";
}

// The callback check comes first, so a call from inside on_frame gets that message whether or not
// the camera is open.
void Camera::requireOpen(const char* operation) const
{
    requireOutsideCallback(operation);
    if (!m_opened)
        throw Error(std::string(operation) + ": " + who() + " is not open");
}

void Camera::requireOutsideCallback(const char* operation) const
{
    // The on_frame function runs with the camera's lock held, on the thread
    // that the camera's own operations would wait for.
    if (Delivery::inCallback())
        throw Error(std::string(operation) + ": not allowed inside the on_frame function (it runs on the "
                    "driver's thread with the camera locked)");
}

// Unlike pauseOrThrow(), this leaves on_frame calls running; start, serial and snap use it, as
// they only need that no array still holds a frame.
void Camera::waitForHeldFrame(const char* operation, std::chrono::milliseconds timeout)
{
    if (!m_delivery.waitNotHolding(timeout))
        throw Error(std::string(operation) + ": " + heldText());
}

std::string Camera::heldText() const
{
    return who() + " is held by an array made from an on_frame view that is still alive; the driver waits "
           "for it. Delete it (or copy with numpy.array(view) inside the function) and try again";
}

// On return the calls are paused and the caller owes a resume, which PauseCalls pays. When the
// time runs out, holding() tells the two causes apart: an array still alive, or a function still
// running.
void Camera::pauseOrThrow(const char* operation, std::chrono::milliseconds timeout)
{
    if (m_delivery.pause(timeout))
        return;
    // Going on would wait for the camera's lock, which that call holds.
    if (m_delivery.holding())
        throw Error(std::string(operation) + ": " + heldText());
    throw Error(std::string(operation) + ": the on_frame function of " + who() + " is still running after " +
                std::to_string(timeout.count()) + " ms");
}

// Opening twice does nothing. Any failure leaves m_opened false and m_camera null, so open() can
// be tried again.
void Camera::open()
{
    requireOutsideCallback("open");
    if (m_opened)
        return;
    QtThread::instance().call([this] {
        vxhost::CameraValues values;
        values.cameraName = QString::fromStdString(m_settings.name);
        values.board = m_settings.board;
        values.boardType = m_settings.boardType;
        values.bytesPerPixel = m_settings.bytesPerPixel;
        values.testMode = m_settings.testMode;
        // Kept in a member because the module is handed its address, which must not point to a
        // local of this call.
        m_option = vxhost::optionRecord(values);
        {
            // The module names itself at every Camera_Create: no fault.
            LogCapture created(LogInfo);
            m_camera = m_module->create(&m_option, &m_delivery);
        }
        if (m_camera == nullptr)
            throw Error("open: Camera_Create returned no camera for " + who());
        LogCapture capture;
        if (m_camera->IOpenCamera() == 0) {
            // The reason is read before takeDown(), whose own module calls could add lines to the
            // log.
            const std::string reason = capture.reason("the module gave no reason");
            takeDown();
            throw Error("open: " + who() + " failed to open: " + reason);
        }
        // Open and not started: the members may be read without the lock.
        m_geometry = Geometry{m_camera->nWidth, m_camera->nHeight, m_camera->nBitsPerPixel, m_camera->nImageSize};
        // 16 bits still pass, as they fill a uint16 sample; 17 are refused.
        if (m_geometry.bits > 16) {
            takeDown();
            throw Error("open: " + who() + " delivers " + std::to_string(m_geometry.bits) +
                        "-bit samples; vxcamera gives uint8 and uint16 frames only (up to 16 bits)");
        }
        m_camera->nTriggerMode = m_settings.triggerMode;
        // Set last, after every check that can throw.
        m_opened = true;
    });
}

// Must run on the Qt thread, with on_frame calls paused if the camera was open. After a failed
// IOpenCamera both flags are false, so stop and close are skipped and the object is only
// destroyed. A second call returns at once.
void Camera::takeDown()
{
    if (m_camera == nullptr)
        return;
    if (m_opened || m_started) {
        m_camera->IStopCamera();
        m_camera->ICloseCamera();
    }
    {
        // Deleting a closed camera makes the module stop it once more, which
        // it reports as a board not initialized: expected, so debug.
        LogCapture deleting(LogDebug);
        m_module->destroy(m_camera);
    }
    m_camera = nullptr;
    m_opened = false;
    m_started = false;
}

void Camera::close(std::chrono::milliseconds holdTimeout)
{
    requireOutsideCallback("close");
    // Tests the pointer instead of using requireOpen(), so closing a camera that is not open is no
    // error.
    if (m_camera == nullptr)
        return;
    pauseOrThrow("close", holdTimeout);
    // Resumes after the take-down, so that a camera opened again gets its on_frame calls.
    PauseCalls paused(m_delivery);
    QtThread::instance().call([this] { takeDown(); });
}

// Starting a started camera does nothing. A failed start leaves m_started false, so it may be
// tried again.
void Camera::start(std::chrono::milliseconds holdTimeout)
{
    requireOpen("start");
    if (m_started)
        return;
    waitForHeldFrame("start", holdTimeout);
    QtThread::instance().call([this] {
        LogCapture capture;
        // Written again before each start, so the camera starts in the mode of the settings
        // whatever the member held before.
        m_camera->nTriggerMode = m_settings.triggerMode;
        if (m_camera->IStartCamera() == 0)
            throw Error("start: " + who() + " failed to start: " + capture.reason("the module gave no reason"));
        m_started = true;
    });
}

void Camera::stop(std::chrono::milliseconds holdTimeout)
{
    requireOpen("stop");
    if (!m_started)
        return;
    // The stop waits for the camera's lock, which a frame in on_frame holds.
    pauseOrThrow("stop", holdTimeout);
    PauseCalls paused(m_delivery);
    QtThread::instance().call([this] {
        m_camera->IStopCamera();
        m_started = false;
    });
}

// Sends one text and returns the reply with its status. A status other than 0 throws, so the
// number returned is 0. The text is checked before any waiting, so a bad one fails at once.
std::pair<std::string, int> Camera::serial(const std::string& text, std::chrono::milliseconds holdTimeout)
{
    requireOpen("serial");
    SerialCommand command;
    std::memset(&command, 0, sizeof command);
    // With >= one byte stays free for the closing NUL, which the memset above has already put
    // there.
    if (text.size() >= sizeof command.szText)
        throw Error("serial: the text is " + std::to_string(text.size()) + " bytes; the module sends at most " +
                    std::to_string(sizeof command.szText - 1));
    if (text.find('\0') != std::string::npos)
        throw Error("serial: the text holds a NUL byte, which would end it early");
    waitForHeldFrame("serial", holdTimeout);
    command.nCode = SerialCmdText;
    std::memcpy(command.szText, text.data(), text.size());
    std::string reasons;
    QtThread::instance().call([&] {
        // The capture lives only inside this call, so its text is copied out for the error message
        // below.
        LogCapture capture;
        m_camera->ISerialCommand(&command);
        reasons = capture.reason("the module gave no reason");
    });
    // The reply comes back in the same buffer; the forced NUL keeps the string made from it inside
    // the array, however much was written.
    command.szText[sizeof command.szText - 1] = '\0';
    if (command.nResult != 0)
        throw Error("serial: " + who() + ": the serial line failed with status " + std::to_string(command.nResult) +
                    ": " + reasons);
    return {std::string(command.szText), command.nResult};
}

// A refused snap comes back as false and not as an exception; only a closed camera, a call from
// on_frame or a held frame throws here.
bool Camera::snap(std::chrono::milliseconds holdTimeout)
{
    requireOpen("snap");
    waitForHeldFrame("snap", holdTimeout);
    bool allowed = false;
    QtThread::instance().call([&] { allowed = m_camera->ISnapCamera(ISnapCameraDefault) != 0; });
    return allowed;
}

}  // namespace vxpy
