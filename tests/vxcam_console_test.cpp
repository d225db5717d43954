// What vxcam shows of the module's log: repeats folded with their count, the
// version line as the module's identity, debug lines only counted.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "console.h"

namespace {

// Reads back what the console wrote to a temporary file. std::tmpfile opens for update, and C
// requires a flush or reposition between writing and reading, so the flush and rewind come first.
// The loop ends on the first read of zero bytes.
std::string contentsOf(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    return text;
}

TEST(VxcamConsole, RepeatedLinesAreFoldedWithTheirCountAndTheVersionLineIsTheIdentity)
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_TRUE(out != nullptr && err != nullptr);
    vxcam::Console& console = vxcam::Console::instance();
    console.setStreams(out, err);
    console.install();
    qWarning("\"CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1\" Camera_Create");
    qWarning("\"cam0\"  image is offset.");
    for (int i = 0; i < 4; ++i)
        qWarning("\"cam0\"  not started");
    qDebug("a frame");
    qWarning("\"CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1\" Camera_Create");  // a second camera
    qCritical("\"cam0\"  start failed.");
    qWarning("\"cam0\"  not started");
    qWarning("\"cam0\"  not started");
    // No different line follows the last run of two, so it is flushed by hand before its "... x2"
    // is expected.
    console.flushRepeats();
    // The console is a singleton that outlives this test, so the handler is removed and the
    // standard streams are put back before the two temporary files are closed.
    qInstallMessageHandler(nullptr);
    console.setStreams(stdout, stderr);

    EXPECT_EQ(contentsOf(err),
              "module: CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1\n"
              "warning: \"cam0\"  image is offset.\n"
              "warning: \"cam0\"  not started\n"
              "  ... x4\n"
              "critical: \"cam0\"  start failed.\n"
              "warning: \"cam0\"  not started\n"
              "  ... x2\n");
    EXPECT_EQ(contentsOf(out), "");
    // 1 offset line + 4 not started + 1 critical + 2 not started = 8.
    EXPECT_EQ(console.printed(), 8u) << "every warning and critical line counts, folded or not; the identity does not";
    EXPECT_EQ(console.count(QtDebugMsg), 1u);
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
