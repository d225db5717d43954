#include "soakcamera.h"

namespace soak {

void FrameCounter::IOnNewFrame(ICameraObject* pCamera)
{
    frames.fetch_add(1, std::memory_order_relaxed);
    const unsigned char* data = pCamera->pFrameData;
    // Test patterns carry no stamp: only a normal image has one.
    if (data == nullptr || pCamera->nImageSize < 12 || (data[0] == 0 && data[1] == 1 && data[5] == 5))
        return;
    uint32_t sequence = 0;
    for (int i = 0; i < 4; ++i)
        sequence |= static_cast<uint32_t>(data[i]) << (8 * i);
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
