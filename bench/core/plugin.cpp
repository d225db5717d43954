// Loading the plug-in, its option record, and the counting host callback.
#include "plugin.h"

#include <cstring>

#include "measure.h"
#include "optionrecord.h"
#include "vxcamera/moduleloader.h"

namespace vxbench {

void FrameCounter::see(const unsigned char* frame)
{
    if (latency != nullptr || checkSequence) {
        const Stamp stamp = readStamp(frame);
        if (latency != nullptr)
            latency->add(stamp.timeNs, steadyNs());
        if (checkSequence) {
            const int32_t step = int32_t(stamp.sequence - uint32_t(lastSequence));
            if (!m_seenAny) {
                firstSequence = stamp.sequence;
            } else if (step <= 0) {
                ++repeats;
                return countFrame();
            } else {
                gaps += uint64_t(step - 1);
            }
            lastSequence = stamp.sequence;
            m_seenAny = true;
        }
    }
    countFrame();
}

VX_CAMERA_OPTION makeOption(int board)
{
    vxhost::CameraValues values;
    values.cameraName = QStringLiteral("bench%1").arg(board);
    values.board = board;
    values.bytesPerPixel = 1;
    return vxhost::optionRecord(values);
}

Plugin::Plugin(const QString& path) : m_library(path)
{
    vxcamera::resolveModule(m_library, &m_create, &m_delete, &m_error);
}

ICameraObject* Plugin::create(VX_CAMERA_OPTION* option, IPoolCallback* callback) const
{
    return m_create(option, callback);
}

void Plugin::destroy(ICameraObject* camera) const
{
    m_delete(camera);
}

PluginCamera::PluginCamera(const Plugin& plugin, int board) : m_plugin(plugin), m_option(makeOption(board))
{
    m_camera = m_plugin.create(&m_option, &counter);
}

bool PluginCamera::start()
{
    m_running = m_camera != nullptr && m_camera->IOpenCamera() == 1 && m_camera->IStartCamera() == 1;
    return m_running;
}

void PluginCamera::stop()
{
    if (m_camera == nullptr)
        return;
    m_camera->IStopCamera();
    m_camera->ICloseCamera();
    m_running = false;
}

void PluginCamera::pause()
{
    if (m_camera != nullptr)
        m_camera->IStopCamera();
}

bool PluginCamera::resume()
{
    m_running = m_camera != nullptr && m_camera->IStartCamera() == 1;
    return m_running;
}

PluginCamera::~PluginCamera()
{
    stop();
    if (m_camera != nullptr)
        m_plugin.destroy(m_camera);
}

}  // namespace vxbench
