/*
 * Plays the host's part towards the plug-in. Module loads it on the first call of instance() and
 * keeps its create and destroy functions; HostCamera passes its own record and recorder to create
 * and gives the object back through destroy. Frames arrive in FrameRecorder, which stores a
 * summary of each before it runs the test's onFrame.
 */
#include "modulehost.h"

#include <cstring>

#include "fgsim/control.h"

namespace vxtest {

Module& Module::instance()
{
    static Module module;
    return module;
}

Module::Module()
{
    // The module this build made, whatever VXCAM_MODULE says.
    if (m_loader.loadFile(QString::fromUtf8(VXCAM_MODULE_PATH))) {
        // After a failed load both pointers stay null, so check loaded() before building a
        // HostCamera, which calls create unconditionally.
        create = m_loader.create();
        destroy = m_loader.destroy();
    }
}

void FrameRecorder::IOnNewFrame(ICameraObject* pCamera)
{
    SeenFrame seen;
    seen.inCallback = pCamera->bInCallback;
    seen.data = pCamera->pFrameData;
    seen.frameCount = pCamera->nFrameCount;
    seen.width = pCamera->nWidth;
    seen.height = pCamera->nHeight;
    seen.imageSize = pCamera->nImageSize;
    seen.bits = pCamera->nBitsPerPixel;
    if (pCamera->pFrameData != nullptr && pCamera->nImageSize >= 6)
        std::memcpy(seen.first, pCamera->pFrameData, 6);
    fgsim::FrameStamp stamp;
    if (pCamera->nImageSize > 0 && fgsim::decodeStamp(pCamera->pFrameData, size_t(pCamera->nImageSize), &stamp)) {
        seen.stamped = true;
        seen.sequence = stamp.sequence;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(seen);
    }
    // Raised after the push, so whoever reads n here finds at least n entries in frames(). The
    // lock is already released, which lets onFrame call frames() itself.
    m_count.fetch_add(1);
    if (onFrame)
        onFrame(pCamera);
}

std::vector<SeenFrame> FrameRecorder::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

Options::Options(int board, bool testMode, const QString& name)
{
    record.strCameraName = name;
    record.nPixelFormat = 1;
    record.nTestMode = testMode ? 1 : 0;
    record.nBoardType = 0;
    record.nBoardNumber = board;
    record.nBytesPerPixel = 1;
    record.bSendFrame = true;
}

HostCamera::HostCamera(int board, bool testMode, const QString& name) : options(board, testMode, name)
{
    camera = Module::instance().create(&options.record, &recorder);
}

HostCamera::~HostCamera()
{
    destroy();
}

void HostCamera::destroy()
{
    if (camera != nullptr)
        Module::instance().destroy(camera);
    // Makes a second call do nothing, such as the destructor's after an explicit destroy().
    camera = nullptr;
}

}  // namespace vxtest
