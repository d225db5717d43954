// vxcamsrc: the camera's life on its owner thread.
#include "camerasession.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "driversetup.h"
#include "modulelog.h"
#include "modulepath.h"
#include "optionrecord.h"
#include "ownerthread.h"
#include "qtapplication.h"
#include "vxcamera/moduleloader.h"

namespace vxgst {

// Runs one camera's life by posting lambdas to an owner thread and handing their results back
// through the caller's variables. open() builds the thread, the module and the camera in that
// order, and close() takes them down in reverse. A failed open() is undone by the same close(), so
// a non-null m_camera between calls means an opened camera, which start() and stop() test for. A
// non-null m_owner means there is something to take down.
CameraSession::CameraSession(ModuleLog& log) : m_log(log) {}

CameraSession::~CameraSession()
{
    close();
}

std::string CameraSession::boardText() const
{
    // Reads m_option, so the text is meaningful only once open() has filled the record.
    return "board " + std::to_string(m_option.nBoardNumber) + " (type " + std::to_string(m_option.nBoardType) + ")";
}

// On the owner thread.
bool CameraSession::loadModule(const std::string& given, std::string* error)
{
    bool named = false;
    const std::vector<std::string> candidates = moduleCandidates(given, &named);
    m_loader = std::make_unique<vxcamera::ModuleLoader>();
    QStringList tried;
    for (const std::string& candidate : candidates) {
        const QString path = QDir::cleanPath(QString::fromStdString(candidate));
        tried << path;
        // An unnamed candidate that does not exist is passed over. A named one goes to the loader
        // even then, so its error reaches the user instead of another module being loaded
        // silently.
        if (!named && !QFileInfo(path).isFile())
            continue;
        // The first file tried decides: if it fails to load, the search ends with its error and
        // later candidates are not tried.
        if (m_loader->loadFile(path)) {
            m_modulePath = path.toStdString();
            return true;
        }
        *error = m_loader->errorString().toStdString();
        if (!given.empty())
            *error += " (the element's module property)";
        else if (named)
            *error = std::string(vxcamera::kModuleEnvironment) + ": " + *error;
        return false;
    }
    *error = "camera module not found (looked for " + tried.join(QStringLiteral(", ")).toStdString() +
             "); set the element's module property or " + vxcamera::kModuleEnvironment;
    return false;
}

bool CameraSession::open(const CameraSettings& settings, IPoolCallback* callback, CameraGeometry* geometry,
                         std::string* error, std::string* detail)
{
    close();
    ensureQtApplication();
    m_owner = std::make_unique<OwnerThread>([this] { m_log.bindThread(); });
    // Set only at the lambda's end, so each early return leaves it false and leads to the teardown
    // below.
    bool opened = false;
    m_owner->call([&] {
        // The simulated driver as every host sets it up: its journal off (a
        // stream would only grow it), a refused FGSIM_CONFIG said as such.
        QString refused;
        if (vxhost::prepareDriver(QString(), &refused) != 0) {
            *error = refused.toStdString();
            return;
        }
        if (!loadModule(settings.module, error))
            return;
        vxhost::CameraValues values;
        values.cameraName = QString::fromStdString(settings.name);
        values.board = settings.board;
        values.bytesPerPixel = settings.bytesPerPixel;
        values.testMode = settings.testMode;
        m_option = vxhost::optionRecord(values);
        // The camera gets the address of a member, not of a local, so the record is still there
        // until close() has deleted the camera.
        m_camera = m_loader->create()(&m_option, callback);
        if (m_camera == nullptr) {
            *error = "Camera_Create of " + m_modulePath + " returned no camera";
            return;
        }
        // Discards what was logged so far, so that the detail of a failed open holds only warnings
        // from the open itself.
        m_log.takeWarnings();
        if (m_camera->IOpenCamera() == 0) {
            *error = boardText() + " failed to open";
            *detail = m_log.takeWarnings();
            return;
        }
        // Open and not started: the members hold still.
        geometry->width = m_camera->nWidth;
        geometry->height = m_camera->nHeight;
        geometry->bits = m_camera->nBitsPerPixel;
        geometry->imageSize = m_camera->nImageSize;
        opened = true;
    });
    // Done here and not in the lambda, because close() makes its own call() and then destroys the
    // thread the lambda runs on.
    if (!opened)
        close();
    return opened;
}

bool CameraSession::start(int triggerMode, std::string* error, std::string* detail)
{
    if (m_camera == nullptr) {
        *error = "the camera is not open";
        return false;
    }
    bool started = false;
    m_owner->call([&] {
        m_log.takeWarnings();
        // Set before IStartCamera(), the call that is to apply it.
        m_camera->nTriggerMode = triggerMode;
        started = m_camera->IStartCamera() != 0;
        if (!started) {
            *error = boardText() + " opened but failed to start";
            *detail = m_log.takeWarnings();
        }
    });
    return started;
}

void CameraSession::stop()
{
    if (m_camera != nullptr)
        m_owner->call([this] { m_camera->IStopCamera(); });
}

void CameraSession::close()
{
    if (!m_owner)
        return;
    m_owner->call([this] {
        if (m_camera != nullptr) {
            // A camera whose open failed with both flags clear is only deleted, without stop and
            // close calls.
            if (m_camera->bOpened || m_camera->bStarted) {
                m_camera->IStopCamera();
                m_camera->ICloseCamera();
            }
            // The delete function comes from the loaded module, so the camera has to go before the
            // loader does.
            m_loader->destroy()(m_camera);
            m_camera = nullptr;
        }
        m_loader.reset();
    });
    // Whatever the module still had queued on the thread runs before it ends.
    m_owner.reset();
}

}  // namespace vxgst
