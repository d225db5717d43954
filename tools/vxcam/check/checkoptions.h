// vxcam check's options, and the argument list that hands them to the process
// of one case.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "cli.h"

namespace vxcam::check {

struct CheckOptions {
    CommonOptions common;
    bool testMode = false;     // every camera opened in test mode
    double seconds = 5.0;      // the steady-rate case's length
    double timeScale = 1.0;    // multiplies every time limit and wait
    bool serialGiven = false;  // --serial-text
    QByteArray serialText;
    bool expectGiven = false;  // --serial-expect
    QByteArray serialExpect;
    QStringList cases;         // in table order; all by default
    QString junitPath;
    QString jsonPath;
    bool list = false;         // --list: the cases, then exit
    QString runCase;           // the hidden --run-case: this process runs one case
};

// Parses `arguments` (after "vxcam check"). False when the caller is to exit
// with *exitCode (after --help, or after printing what was wrong).
bool parseCheck(const QStringList& arguments, CheckOptions* options, int* exitCode);

// The arguments after the program that make a vxcam process run `caseName`
// with these options and `modulePath` (the file the check loaded).
QStringList caseArguments(const CheckOptions& options, const QString& caseName, const QString& modulePath);

}  // namespace vxcam::check
