// Shared preparation of the camera subcommands.
#include "session.h"

#include "console.h"
#include "driversetup.h"
#include "optionrecord.h"

namespace vxcam {

// Sets the driver up, loads the module and fills the option record, so a subcommand can go
// straight to its camera work. Session::prepare stops at the first step that fails, with the
// reason printed and the exit code set, and the record is built separately on request.
bool prepareDriver(const CommonOptions& options, int* exitCode)
{
    Console::instance().setVerbose(options.verbose);
    QString error;
    *exitCode = vxhost::prepareDriver(options.simSettings, &error);
    if (*exitCode == vxhost::ExitOk)
        return true;
    Console::instance().error(error);
    return false;
}

bool Session::prepare(int* exitCode)
{
    // A driver failure has already been printed and its exit code set, so nothing is added here.
    if (!prepareDriver(m_options, exitCode))
        return false;
    QString error;
    const bool loaded = m_plugin == Plugin::CopyPlugin ? m_module.loadCopyPlugin(m_options.modulePath, &error)
                                                        : m_module.load(m_options.modulePath, &error);
    if (!loaded) {
        Console::instance().error(error);
        *exitCode = vxhost::ExitNoModule;
        return false;
    }
    return true;
}

VX_CAMERA_OPTION* Session::optionRecord(bool testMode)
{
    vxhost::CameraValues values;
    values.cameraName = m_options.cameraName;
    values.board = m_options.board;
    values.boardType = m_options.boardType;
    values.bytesPerPixel = m_options.bytesPerPixel;
    values.testMode = testMode;
    // Each call overwrites the same member, so an earlier pointer sees the new values.
    m_record = vxhost::optionRecord(values);
    return &m_record;
}

QString Session::boardText() const
{
    return QStringLiteral("board %1 (type %2)").arg(m_options.board).arg(m_options.boardType);
}

}  // namespace vxcam
