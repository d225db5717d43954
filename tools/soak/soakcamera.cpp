/*
 * Runs one module camera at a time through create, open, start, stop, close and delete, while a
 * single counter, which outlives each camera, gathers the frames of them all.
 */
#include "soakcamera.h"

#include "framestamp.h"
#include "optionrecord.h"

namespace soak {

void FrameCounter::IOnNewFrame(ICameraObject* pCamera)
{
    frames.fetch_add(1, std::memory_order_relaxed);
    // Test patterns carry no stamp: only a normal image has one.
    vxhost::FrameStamp stamp;
    if (pCamera->nImageSize <= 0 || !vxhost::readStamp(pCamera->pFrameData, size_t(pCamera->nImageSize), &stamp))
        return;
    const uint32_t sequence = stamp.sequence;
    if (m_haveLast && sequence <= m_last)
        outOfOrder.fetch_add(1, std::memory_order_relaxed);
    // The last number moves even on a step back: after 5, 3, 4 only the 3 counts as out of order.
    m_last = sequence;
    m_haveLast = true;
}

SoakCamera::SoakCamera(const QString& modulePath, int board)
{
    m_module.load(modulePath, &m_error);
    vxhost::CameraValues values;
    values.cameraName = QStringLiteral("soak");
    values.board = board;
    values.bytesPerPixel = 1;
    values.testMode = true;
    m_option = vxhost::optionRecord(values);
}

SoakCamera::~SoakCamera()
{
    takeDown();
}

bool SoakCamera::createAndStart()
{
    takeDown();
    // A camera that fails to open or start stays in m_camera until the next takeDown.
    m_camera = m_module.create(&m_option, &counter);
    return m_camera != nullptr && m_camera->IOpenCamera() == 1 && m_camera->IStartCamera() == 1;
}

void SoakCamera::takeDown()
{
    if (m_camera == nullptr)
        return;
    m_camera->IStopCamera();
    m_camera->ICloseCamera();
    m_module.destroy(m_camera);
    m_camera = nullptr;
}

}  // namespace soak
