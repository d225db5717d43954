// Command-line parsing shared by the subcommands.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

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
    // Parses `arguments` (the subcommand's, without "vxcam <command>"). On a
    // parse error, --help or a bad common value it prints what to and returns
    // false, with *exitCode set.
    bool parse(const QStringList& arguments, int* exitCode);
    CommonOptions common() const { return m_common; }

    // Number options: false after printing what was wrong.
    bool intValue(const QString& name, int minimum, int* out) const;
    bool doubleValue(const QString& name, double minimum, double* out) const;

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
    bool m_hasCommon = false;
};

// What each --trigger-mode value makes the start send to the camera.
QString triggerModeHelp();

// "--name: 'x' is not a number of at least 1"; printed by the callers above.
QString badValue(const QString& option, const QString& value, const QString& expected);

}  // namespace vxcam
