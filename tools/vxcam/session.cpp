// Shared preparation of the camera subcommands.
#include "session.h"

#include "console.h"
#include "fgsim/control.h"

namespace vxcam {

bool checkDriverEnvironment(int* exitCode)
{
    // The driver has said why on its own line; the run stops here, before a
    // camera is made, rather than fail at the board open.
    const std::string refused = fgsim::environmentError();
    if (refused.empty())
        return true;
    Console::instance().error(QStringLiteral("FGSIM_CONFIG: %1 (the simulated driver opens no board until it is fixed)")
                                  .arg(QString::fromStdString(refused)));
    *exitCode = ExitUsage;
    return false;
}

bool applySimSettings(const CommonOptions& options, int* exitCode)
{
    Console& console = Console::instance();
    console.setVerbose(options.verbose);
    // The journal keeps every driver call; nothing here reads it, and a long
    // grab would only grow it. --sim "journal=on" brings it back.
    fgsim::setJournalEnabled(false);
    if (!checkDriverEnvironment(exitCode))
        return false;
    if (!options.simSettings.isEmpty()) {
        std::string error;
        if (!fgsim::configure(options.simSettings.toStdString(), &error)) {
            console.error(QStringLiteral("--sim: %1").arg(QString::fromStdString(error)));
            *exitCode = ExitUsage;
            return false;
        }
    }
    return true;
}

QString simulatedNote(int board)
{
    const fgsim::BoardConfig config = fgsim::boardConfig(board);
    QString text;
    switch (config.pacing) {
    case fgsim::Pacing::Rate: text = QStringLiteral("%1 frames/s").arg(config.fps); break;
    case fgsim::Pacing::Free: text = QStringLiteral("free-running"); break;
    case fgsim::Pacing::Manual: text = QStringLiteral("manual pacing"); break;
    }
    if (config.offset != 0)
        text += QStringLiteral(", first %1 test pattern(s) offset").arg(config.offset);
    return text;
}

bool Session::prepare(int* exitCode)
{
    Console& console = Console::instance();
    if (!applySimSettings(m_options, exitCode))
        return false;
    QString error;
    if (!m_module.load(m_options.modulePath, &error)) {
        console.error(error);
        *exitCode = ExitNoModule;
        return false;
    }
    return true;
}

VX_CAMERA_OPTION* Session::optionRecord(bool testMode)
{
    m_record = VX_CAMERA_OPTION{};
    m_record.strCameraName = m_options.cameraName;
    m_record.nPixelFormat = 1;
    m_record.nTestMode = testMode ? 1 : 0;
    m_record.nBoardType = m_options.boardType;
    m_record.nBoardNumber = m_options.board;
    // Only the copying back-end reads it (its line pitch); the simulated board
    // knows its depth before the camera is opened, so ask it.
    int bytes = m_options.bytesPerPixel;
    if (bytes == 0)
        bytes = m_options.board < fgsim::boardCount() ? (fgsim::boardConfig(m_options.board).bits + 7) / 8 : 1;
    m_record.nBytesPerPixel = bytes;
    m_record.bDisableSnap = false;
    m_record.bSendFrame = true;
    return &m_record;
}

QString Session::boardText() const
{
    return QStringLiteral("board %1 (type %2)").arg(m_options.board).arg(m_options.boardType);
}

}  // namespace vxcam
