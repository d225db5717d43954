// What a host reads in the module's log lines: the version line as the
// module's identity (a warning, not a fault), its reconnect, the camera a line
// names, and repeats folded into one line with a count.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include "modulelog.h"
#include "repeatfold.h"

namespace {

// Feeds literal log lines to the host's line reader and its repeat folder and compares what comes
// back, with no module loaded. A line is classed from its message type and its text together,
// while the quoted name is taken from the text alone. The folder keeps one run at a time: the
// caller asks repeat(), opens a run with begin() and closes it with end(), which hands back the
// count.
TEST(VxhostLog, EachModuleLineIsReadAsItsClass)
{
    struct Case {
        QtMsgType type;
        const char* text;
        bool version;
        bool reconnect;
        bool serious;
        const char* name;
    };
    // A version line is a warning yet not serious, while a reconnect is both a reconnect and
    // serious. The debug row holds both marker texts and still sets no flag, because its type is
    // not a warning. Empty quotes and no quotes both give an empty name.
    const Case cases[] = {
        {QtWarningMsg, "\"CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1\" Camera_Create", true, false, false,
         "CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1"},
        {QtWarningMsg, "\"cam1\"  went wrong. will reconnect again.  -  CCameraBitflowBi::ReconnectCamera", false,
         true, true, "cam1"},
        {QtCriticalMsg, "\"cam0\"  start failed.  -  CCameraBitflowBi::IStartCamera", false, false, true, "cam0"},
        // The texts count only in the warnings the module writes them in.
        {QtDebugMsg, "\"cam0\"  CAM110_VERSION: will reconnect again.", false, false, false, "cam0"},
        {QtInfoMsg, "vxCamBitflow In", false, false, false, ""},
        {QtWarningMsg, "BiBrdOpen failed for camera  \"\"  -  CCameraBitflowBi::IOpenCamera", false, false, true, ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const vxhost::ModuleLine line = vxhost::readModuleLine(c.type, text);
        EXPECT_EQ(line.version, c.version) << c.text;
        EXPECT_EQ(line.reconnect, c.reconnect) << c.text;
        EXPECT_EQ(line.serious, c.serious) << c.text;
        EXPECT_EQ(vxhost::quotedName(text), QString::fromLatin1(c.name)) << c.text;
    }
    EXPECT_EQ(vxhost::moduleIdentity(QStringLiteral("\"CAM110_VERSION:v2\" Camera_Create")),
              QStringLiteral("CAM110_VERSION:v2"));
    EXPECT_EQ(vxhost::moduleIdentity(QStringLiteral("CAM110_VERSION:v2")), QStringLiteral("CAM110_VERSION:v2"))
        << "a line without quotes is its own identity";
    // typePrefix returns a C string, so the characters are compared, not the pointers.
    EXPECT_STREQ(vxhost::typePrefix(QtCriticalMsg), "critical: ");
}

TEST(VxhostLog, RepeatsFoldIntoTheirFirstLineAndCountWhenTheRunEnds)
{
    vxhost::RepeatFolder folder;
    EXPECT_FALSE(folder.repeat(QStringLiteral("a"))) << "no run yet: the first line is shown";
    // begin() counts the first line itself, so two repeats make the 3 that end() returns; the "b"
    // asked about in between is not added.
    folder.begin(QStringLiteral("a"));
    EXPECT_TRUE(folder.repeat(QStringLiteral("a")));
    EXPECT_TRUE(folder.repeat(QStringLiteral("a")));
    EXPECT_FALSE(folder.repeat(QStringLiteral("b"))) << "another line ends the run";
    EXPECT_EQ(folder.end(), 3u);
    EXPECT_EQ(folder.end(), 0u) << "an ended run is not counted twice";
    EXPECT_FALSE(folder.repeat(QStringLiteral("a"))) << "after the end, the same line is new again";
    // A run without repeats still ends with 1, which differs from the 0 for no run.
    folder.begin(QStringLiteral("b"));
    EXPECT_EQ(folder.end(), 1u);
    EXPECT_EQ(vxhost::RepeatFolder::countText(9), QStringLiteral("  ... x9"));
}

}  // namespace
