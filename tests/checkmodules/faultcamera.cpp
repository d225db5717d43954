// The wrapping camera and its faults.
#include "faultcamera.h"

#include <chrono>

namespace vxcheck {

// Compares the name exactly, case included, with each entry in turn. An unknown name leaves *fault
// as it was, so the caller has to look at the result.
bool faultOfName(const QString& name, Fault* fault)
{
    // A new Fault value needs an entry here too, or its name is refused and Camera_Create returns
    // null.
    static const struct {
        const char* name;
        Fault fault;
    } names[] = {{"none", Fault::None},
                 {"drop-frame", Fault::DropFrame},
                 {"stop-not-stopping", Fault::StopNotStopping},
                 {"start-nothing", Fault::StartNothing},
                 {"wrong-size", Fault::WrongSize},
                 {"second-open-refused", Fault::SecondOpenRefused},
                 {"close-hangs", Fault::CloseHangs},
                 {"serial-silent", Fault::SerialSilent},
                 {"frame-twice", Fault::FrameTwice},
                 {"frame-after-stop", Fault::FrameAfterStop}};
    for (const auto& entry : names) {
        if (name == QLatin1String(entry.name)) {
            *fault = entry.fault;
            return true;
        }
    }
    return false;
}

// The relay only stores the reference to this object, and it is complete before create() receives
// its address. When create() returns null the object can only be asked valid() and deleted, as the
// camera operations use m_inner unchecked.
FaultCamera::FaultCamera(VX_CAMERA_OPTION* option, IPoolCallback* host, Fault fault, VxCameraCreateFn create,
                         VxCameraDeleteFn destroy)
    : ICameraObject(option, host), m_fault(fault), m_host(host), m_relay(*this), m_destroy(destroy)
{
    // The same option record: the inner camera reads what the host set in it.
    m_inner = create(option, &m_relay);
    if (m_inner != nullptr)
        pullGeometry();
}

FaultCamera::~FaultCamera()
{
    // The late thread uses this object and the host, and destroying a std::thread that is still
    // joinable ends the process. The inner camera goes next, while the relay it delivers to still
    // exists.
    joinLate();
    if (m_inner != nullptr)
        m_destroy(m_inner);
}

void FaultCamera::pullState()
{
    bOpened = m_inner->bOpened;
    bStarted = m_inner->bStarted;
    nStartCount = m_inner->nStartCount;
    nCurTriggerMode = m_inner->nCurTriggerMode;
}

// Starts from the inner camera's size on each call, so the extra line of WrongSize never adds up.
// At 32 pixels of 12 bits the line is 32 * ((12 + 7) / 8) = 64 bytes; a size of 0 stays 0.
void FaultCamera::pullGeometry()
{
    nWidth = m_inner->nWidth;
    nHeight = m_inner->nHeight;
    nBitsPerPixel = m_inner->nBitsPerPixel;
    nPixelFormat = m_inner->nPixelFormat;
    nImageSize = m_inner->nImageSize;
    if (m_fault == Fault::WrongSize && nImageSize > 0)
        nImageSize += nWidth * ((nBitsPerPixel + 7) / 8);
}

// The host sets these fields on the wrapper, where the inner camera cannot see them, so they are
// handed down before each start and snap.
void FaultCamera::pushHostFields()
{
    m_inner->nTriggerMode = nTriggerMode;
    m_inner->nFrameLimit = nFrameLimit;
}

void FaultCamera::joinLate()
{
    // Does nothing when no thread was started or it was joined already, so it may be called at any
    // point before m_late is assigned again.
    if (m_late.joinable())
        m_late.join();
}

int FaultCamera::IOpenCamera()
{
    // The && counts opens only under this fault. The first attempt counts even if it fails, and
    // from the second on the inner camera is not asked.
    if (m_fault == Fault::SecondOpenRefused && ++m_opens > 1)
        return 0;
    const int result = m_inner->IOpenCamera();
    pullState();
    pullGeometry();
    nFrameCount = m_inner->nFrameCount;
    return result;
}

void FaultCamera::ICloseCamera()
{
    if (m_fault == Fault::CloseHangs) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    joinLate();
    m_inner->ICloseCamera();
    pullState();
}

int FaultCamera::IStartCamera()
{
    pushHostFields();
    // Only the wrapper's fields change, just as after a real start; the inner camera is never
    // told.
    if (m_fault == Fault::StartNothing) {
        bStarted = true;
        nCurTriggerMode = nTriggerMode;
        ++nStartCount;
        return 1;
    }
    const int result = m_inner->IStartCamera();
    pullState();
    return result;
}

void FaultCamera::IStopCamera()
{
    // The inner camera keeps running, so its frames still reach the host through the relay.
    if (m_fault == Fault::StopNotStopping) {
        bStarted = false;
        nCurTriggerMode = 0;
        return;
    }
    m_inner->IStopCamera();
    pullState();
    if (m_fault == Fault::FrameAfterStop) {
        // Assigning to a std::thread that is still joinable ends the process, so the one from an
        // earlier stop is waited for first.
        joinLate();
        m_late = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Held through the delivery, so that onInnerFrame cannot replace the bytes while the
            // host reads them.
            std::lock_guard<std::mutex> lock(m_lastMutex);
            if (m_last.isEmpty())
                return;
            pFrameData = reinterpret_cast<unsigned char*>(m_last.data());
            m_host->IOnNewFrame(this);
        });
    }
}

int FaultCamera::ISnapCamera(emVxTriggerDirection direction)
{
    pushHostFields();
    // Under StartNothing the inner camera was not started, so its mode would overwrite the one the
    // faked start reported.
    const int result = m_inner->ISnapCamera(direction);
    // A snap may change the mode in force (the copying back-end's snap mode).
    if (m_fault != Fault::StartNothing)
        nCurTriggerMode = m_inner->nCurTriggerMode;
    return result;
}

void FaultCamera::ISerialCommand(SerialCommand* command)
{
    if (m_fault == Fault::SerialSilent)
        return;
    m_inner->ISerialCommand(command);
}

void FaultCamera::onInnerFrame(ICameraObject* inner)
{
    // On the inner camera's delivering thread, with its lock held.
    pFrameData = inner->pFrameData;
    nFrameCount = inner->nFrameCount;
    SetInCallback(true);
    // Counts from 1 and is not reset by a stop or start: DropFrame skips frames 7, 14 and so on,
    // FrameTwice repeats 5, 10 and so on. nFrameCount is copied before that choice, so a dropped
    // frame leaves a gap in it.
    const int index = ++m_frames;
    if (m_fault == Fault::FrameAfterStop && inner->pFrameData != nullptr && inner->nImageSize > 0) {
        std::lock_guard<std::mutex> lock(m_lastMutex);
        // A deep copy, since the late delivery comes after this callback has returned.
        m_last = QByteArray(reinterpret_cast<const char*>(inner->pFrameData), inner->nImageSize);
    }
    if (!(m_fault == Fault::DropFrame && index % 7 == 0)) {
        deliver();
        if (m_fault == Fault::FrameTwice && index % 5 == 0)
            deliver();
    }
    SetInCallback(false);
}

void FaultCamera::deliver()
{
    if (m_host != nullptr)
        m_host->IOnNewFrame(this);
}

}  // namespace vxcheck
