#include "soakcamera.h"

#include "fgsim/control.h"

namespace soak {

void FrameCounter::IOnNewFrame(ICameraObject* pCamera)
{
    frames.fetch_add(1, std::memory_order_relaxed);
    // Test patterns carry no stamp: only a normal image has one.
    fgsim::FrameStamp stamp;
    if (pCamera->nImageSize <= 0 || !fgsim::decodeStamp(pCamera->pFrameData, size_t(pCamera->nImageSize), &stamp))
        return;
    const uint32_t sequence = stamp.sequence;
    if (m_haveLast && sequence <= m_last)
        outOfOrder.fetch_add(1, std::memory_order_relaxed);
    m_last = sequence;
    m_haveLast = true;
}

SoakCamera::SoakCamera(const QString& modulePath, int board)
{
    if (m_loader.load(modulePath, {QStringLiteral(VXCAM_SOAK_MODULE)})) {
        m_create = m_loader.create();
        m_destroy = m_loader.destroy();
    }
    m_option.strCameraName = QStringLiteral("soak");
    m_option.nPixelFormat = 1;
    m_option.nTestMode = 1;
    m_option.nBoardNumber = board;
    m_option.nBytesPerPixel = 1;
    m_option.bSendFrame = true;
}

SoakCamera::~SoakCamera()
{
    takeDown();
}

bool SoakCamera::createAndStart()
{
    takeDown();
    m_camera = m_create(&m_option, &counter);
    return m_camera != nullptr && m_camera->IOpenCamera() == 1 && m_camera->IStartCamera() == 1;
}

void SoakCamera::takeDown()
{
    if (m_camera == nullptr)
        return;
    m_camera->IStopCamera();
    m_camera->ICloseCamera();
    m_destroy(m_camera);
    m_camera = nullptr;
}

}  // namespace soak
