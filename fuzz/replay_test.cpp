// Every kept fuzz input (seeds and the inputs of past crashes) replayed through
// its target in an ordinary build: a fault the fuzzers once found stays found.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

#include "harness.h"

namespace {

using Target = void (*)(const uint8_t*, size_t);

// Runs each file of corpus/<name>; a failing input aborts the program with the
// target's own message, after the line that names the file.
int replay(const char* name, Target target)
{
    const QDir dir(QStringLiteral(VXFUZZ_CORPUS_DIR "/") + QString::fromLatin1(name));
    int count = 0;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << file.filePath().toStdString();
            continue;
        }
        const QByteArray bytes = in.readAll();
        std::fprintf(stderr, "replay %s\n", file.fileName().toLocal8Bit().constData());
        target(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
        ++count;
    }
    return count;
}

TEST(FuzzCorpus, SettingsTextInputsAreAppliedOrRefusedWithAReason)
{
    EXPECT_GT(replay("config", vxfuzz::configInput), 0);
}

TEST(FuzzCorpus, SerialRecordsAndLineAnswersKeepTheChannelsTable)
{
    EXPECT_GT(replay("serial", vxfuzz::serialInput), 0);
}

}  // namespace
