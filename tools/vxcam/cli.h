// Command-line parsing shared by the subcommands.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "exitcode.h"
#include "recorder.h"

namespace vxcam {

// What every subcommand that talks to a camera accepts.
struct CommonOptions {
    QString modulePath;
    QString simSettings;
    QString cameraName = QStringLiteral("cam0");
    int board = 0;
    int boardType = 0;
    int bytesPerPixel = 0;  // 0: from the board's depth
    bool verbose = false;
};

class CommandLine
{
public:
    CommandLine(const QString& command, const QString& description);

    QCommandLineParser& parser() { return m_parser; }
    void addCommonOptions();
    // Only --module, --sim and --verbose: for a command that opens no camera
    // and so has no use for a board, its type, a name or the line pitch.
    void addModuleOptions();
    // Parses `arguments` (the subcommand's, without "vxcam <command>"). On a
    // parse error, --help or a bad common value it prints what to and returns
    // false, with *exitCode set.
    bool parse(const QStringList& arguments, int* exitCode);
    CommonOptions common() const { return m_common; }

    // Number options, each with its bounds: false after printing what was
    // wrong and the bounds ("--frames: 'x' is not a whole number from 1 to
    // 1000000000000"). Without a maximum, the type's largest value is the bound.
    bool intValue(const QString& name, int minimum, int* out) const;
    bool intValue(const QString& name, int minimum, int maximum, int* out) const;
    bool wholeValue(const QString& name, uint64_t minimum, uint64_t maximum, uint64_t* out) const;
    bool doubleValue(const QString& name, double minimum, double* out) const;
    bool doubleValue(const QString& name, double minimum, double maximum, double* out) const;
    // A size such as 500M or 2G (vxhost::parseSize).
    bool sizeValue(const QString& name, uint64_t minimum, uint64_t maximum, uint64_t* out) const;

    // --trigger-mode M: the values the camera start knows (triggerModeHelp()).
    void addTriggerModeOption();
    bool triggerModeValue(bool* given, int* mode) const;
    // --levels auto|full|MIN:MAX for the images written.
    void addLevelsOption();
    bool levelsValue(vxrecord::Levels* levels) const;

private:
    bool readCommon();

    QString m_command;
    QCommandLineParser m_parser;
    CommonOptions m_common;
    enum class Common { None, ModuleOnly, All };
    Common m_hasCommon = Common::None;
};

// What each --trigger-mode value makes the start send to the camera.
QString triggerModeHelp();

// "--name: 'x' is not a number of at least 1"; printed by the callers above.
// A long value is shortened (vxhost::shortened).
QString badValue(const QString& option, const QString& value, const QString& expected);

// The bounds of the numbers the commands take.
constexpr int kMaxBoard = 255;
constexpr int kMaxBoardType = 255;
constexpr int kMaxBytesPerPixel = 8;

}  // namespace vxcam
