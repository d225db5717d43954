// GoogleTest main for every suite: a QCoreApplication exists for the whole run,
// so queued signals and event loops work as in a host.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
