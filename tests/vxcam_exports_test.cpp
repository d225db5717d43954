// vxcam's export-table reader: the names of the built module, a PE DLL made
// here (so Linux builds and their sanitizers read PE too), and every cut of it
// and of the module refused with a reason or read whole, never past the end.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

#include "exports.h"

namespace {

template <typename T>
void put(QByteArray* file, int at, T value)
{
    std::memcpy(file->data() + at, &value, sizeof value);
}

// The smallest DLL that has an export table: DOS header, PE header, a PE32+
// optional header with 16 data directories, one section that holds the
// export directory, its name pointers and the names.
QByteArray peWithExports(const QList<QByteArray>& names)
{
    constexpr int kPe = 0x40, kOptional = kPe + 24, kSections = kOptional + 240, kRaw = 0x200;
    constexpr uint32_t kRva = 0x1000, kNameTable = 40, kStrings = 40 + 4 * 8;
    QByteArray file(kRaw + 0x200, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    put<uint32_t>(&file, 0x3c, kPe);
    std::memcpy(file.data() + kPe, "PE\0\0", 4);
    put<uint16_t>(&file, kPe + 4, 0x8664);        // x86-64
    put<uint16_t>(&file, kPe + 6, 1);             // one section
    put<uint16_t>(&file, kPe + 20, 240);          // optional header size
    put<uint16_t>(&file, kOptional, 0x20b);       // PE32+
    put<uint32_t>(&file, kOptional + 108, 16);    // data directories
    put<uint32_t>(&file, kOptional + 112, kRva);  // export table
    put<uint32_t>(&file, kOptional + 116, 0x100);
    std::memcpy(file.data() + kSections, ".edata", 6);
    put<uint32_t>(&file, kSections + 8, 0x200);   // virtual size
    put<uint32_t>(&file, kSections + 12, kRva);
    put<uint32_t>(&file, kSections + 16, 0x200);  // raw size
    put<uint32_t>(&file, kSections + 20, kRaw);
    put<uint32_t>(&file, kRaw + 16, 1);                   // ordinal base
    put<uint32_t>(&file, kRaw + 20, uint32_t(names.size()));  // functions
    put<uint32_t>(&file, kRaw + 24, uint32_t(names.size()));  // names
    put<uint32_t>(&file, kRaw + 32, kRva + kNameTable);
    uint32_t text = kStrings;
    for (int i = 0; i < names.size(); ++i) {
        put<uint32_t>(&file, kRaw + int(kNameTable) + 4 * i, kRva + text);
        std::memcpy(file.data() + kRaw + text, names[i].constData(), size_t(names[i].size()));
        text += uint32_t(names[i].size()) + 1;
    }
    return file;
}

class ExportReader : public ::testing::Test
{
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("module_%1").arg(m_files++));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    // Every length from nothing to the whole file: refused with a reason that
    // names the file, or read whole.
    void expectEveryCutRefusedOrWhole(const QByteArray& whole, const QStringList& wholeNames, int step)
    {
        for (int length = 0; length < whole.size(); length += step) {
            const QString path = write(whole.left(length));
            QStringList names;
            QString error;
            if (vxcam::readExports(path, &names, &error))
                EXPECT_TRUE(names == wholeNames || names.isEmpty()) << length << ": " << names.join(',').toStdString();
            else
                EXPECT_TRUE(error.contains(path)) << length << ": " << error.toStdString();
            QFile::remove(path);
        }
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(ExportReader, ReadsTheBuiltModulesTwoExports)
{
    QStringList names;
    QString error;
    ASSERT_TRUE(vxcam::readExports(QStringLiteral(VXCAM_MODULE_PATH), &names, &error)) << error.toStdString();
    EXPECT_EQ(names, QStringList({QStringLiteral("Camera_Create"), QStringLiteral("Camera_Delete")}));
}

TEST_F(ExportReader, ReadsAPeExportTableSortedAndEveryCutOfItIsRefusedOrWhole)
{
    const QByteArray dll = peWithExports({"Camera_Delete", "Camera_Create"});
    const QStringList sorted{QStringLiteral("Camera_Create"), QStringLiteral("Camera_Delete")};
    QStringList names;
    QString error;
    ASSERT_TRUE(vxcam::readExports(write(dll), &names, &error)) << error.toStdString();
    EXPECT_EQ(names, sorted);
    expectEveryCutRefusedOrWhole(dll, sorted, 1);
}

TEST_F(ExportReader, ForeignOrDamagedFilesAreRefusedWithTheReason)
{
    QByteArray pointsAway = peWithExports({"Camera_Create"});
    put<uint32_t>(&pointsAway, 0x3c, 0x7ffffff0);  // PE header far past the end
    QByteArray namesAway = peWithExports({"Camera_Create"});
    put<uint32_t>(&namesAway, 0x200 + 32, 0xfffffff0);  // name pointers outside every section
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "neither an ELF64 nor a PE library"},
        {"text", QByteArray("MZ is not enough to be a DLL"), "neither an ELF64 nor a PE library"},
        {"PE header past the end", pointsAway, "neither an ELF64 nor a PE library"},
        {"name table outside the sections", namesAway, "damaged PE headers or export table"},
    };
    for (const auto& c : cases) {
        QStringList names;
        QString error;
        EXPECT_FALSE(vxcam::readExports(write(c.bytes), &names, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
    }
    QString error;
    QStringList names;
    EXPECT_FALSE(vxcam::readExports(m_dir.filePath(QStringLiteral("none")), &names, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read "))) << error.toStdString();
}

TEST_F(ExportReader, EveryCutOfTheBuiltModuleIsRefusedOrReadWhole)
{
    QFile module(QStringLiteral(VXCAM_MODULE_PATH));
    ASSERT_TRUE(module.open(QIODevice::ReadOnly));
    const QByteArray whole = module.readAll();
    // Cuts every 61 bytes through the headers and tables, then coarser.
    expectEveryCutRefusedOrWhole(whole.left(8192), {QStringLiteral("Camera_Create"), QStringLiteral("Camera_Delete")}, 61);
    expectEveryCutRefusedOrWhole(whole, {QStringLiteral("Camera_Create"), QStringLiteral("Camera_Delete")},
                                 whole.size() / 97 + 1);
}

}  // namespace
