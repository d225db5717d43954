// Small ELF64 and PE readers: just enough to list a module's exports, so
// `vxcam info` shows what a host can resolve, and nothing the module meant to
// keep hidden, for the .so of Linux and the DLL of Windows alike.
#include "exports.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace vxcam {

namespace {

// The ELF64 records we read, laid out as the format defines them.
struct ElfHeader {
    unsigned char ident[16];
    uint16_t type, machine;
    uint32_t version;
    uint64_t entry, phoff, shoff;
    uint32_t flags;
    uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct SectionHeader {
    uint32_t name, type;
    uint64_t flags, addr, offset, size;
    uint32_t link, info;
    uint64_t addralign, entsize;
};
struct Symbol {
    uint32_t name;
    unsigned char info, other;
    uint16_t shndx;
    uint64_t value, size;
};
static_assert(sizeof(ElfHeader) == 64, "ELF64 header");
static_assert(sizeof(SectionHeader) == 64, "ELF64 section header");
static_assert(sizeof(Symbol) == 24, "ELF64 symbol");

constexpr uint32_t kDynSym = 11;
constexpr unsigned char kFunc = 2, kObject = 1, kGlobal = 1, kWeak = 2;

template <typename T>
bool readAt(const QByteArray& file, uint64_t offset, T* out)
{
    if (offset > static_cast<uint64_t>(file.size()) || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(out, file.constData() + offset, sizeof(T));
    return true;
}

// A name of the string table, which must end inside it and inside the file.
bool nameAt(const QByteArray& file, const SectionHeader& strings, uint32_t offset, QString* name)
{
    if (offset >= strings.size || strings.offset + strings.size > static_cast<uint64_t>(file.size()))
        return false;
    const char* begin = file.constData() + strings.offset + offset;
    const size_t room = static_cast<size_t>(strings.size - offset);
    const size_t length = strnlen(begin, room);
    if (length == room)
        return false;
    *name = QString::fromLatin1(begin, static_cast<int>(length));
    return true;
}

bool isExport(const Symbol& symbol)
{
    const unsigned char binding = symbol.info >> 4;
    const unsigned char kind = symbol.info & 0xf;
    return symbol.shndx != 0 && (binding == kGlobal || binding == kWeak) &&
           (kind == kFunc || kind == kObject);
}

bool readSymbols(const QByteArray& file, const ElfHeader& header, QStringList* names)
{
    for (uint16_t i = 0; i < header.shnum; ++i) {
        SectionHeader section{};
        if (!readAt(file, header.shoff + uint64_t(i) * header.shentsize, &section))
            return false;
        if (section.type != kDynSym || section.entsize != sizeof(Symbol))
            continue;
        SectionHeader strings{};
        if (!readAt(file, header.shoff + uint64_t(section.link) * header.shentsize, &strings))
            return false;
        for (uint64_t at = 0; at + sizeof(Symbol) <= section.size; at += sizeof(Symbol)) {
            Symbol symbol{};
            if (!readAt(file, section.offset + at, &symbol))
                return false;
            QString name;
            if (isExport(symbol) && !nameAt(file, strings, symbol.name, &name))
                return false;
            if (isExport(symbol))
                names->append(name);
        }
        return true;
    }
    return true;  // no dynamic symbols: nothing exported
}


// The PE records we read (a DLL: DOS stub, "PE\0\0", file header, optional
// header with its data directories, section table), laid out as the format defines them.
struct PeFileHeader {
    uint16_t machine, sections;
    uint32_t timeStamp, symbolTable, symbols;
    uint16_t optionalSize, characteristics;
};
struct PeSection {
    char name[8];
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset, relocations, lineNumbers;
    uint16_t relocationCount, lineNumberCount;
    uint32_t characteristics;
};
struct PeExportDirectory {
    uint32_t characteristics, timeStamp;
    uint16_t major, minor;
    uint32_t name, ordinalBase, functions, names, functionTable, nameTable, ordinalTable;
};
static_assert(sizeof(PeFileHeader) == 20, "PE file header");
static_assert(sizeof(PeSection) == 40, "PE section header");
static_assert(sizeof(PeExportDirectory) == 40, "PE export directory");

constexpr uint16_t kPe32 = 0x10b, kPe32Plus = 0x20b;

// Where a PE file keeps the bytes of a relative virtual address: in the
// section that holds it. False when no section does.
class PeImage
{
public:
    PeImage(const QByteArray& file, uint64_t sectionTable, uint16_t count)
        : m_file(file), m_table(sectionTable), m_count(count)
    {
    }

    bool fileOffset(uint32_t rva, uint64_t* offset) const
    {
        for (uint16_t i = 0; i < m_count; ++i) {
            PeSection section{};
            if (!readAt(m_file, m_table + uint64_t(i) * sizeof(PeSection), &section))
                return false;
            const uint32_t size = section.virtualSize ? section.virtualSize : section.rawSize;
            if (rva >= section.virtualAddress && rva - section.virtualAddress < size) {
                *offset = uint64_t(section.rawOffset) + (rva - section.virtualAddress);
                return true;
            }
        }
        return false;
    }

    template <typename T>
    bool read(uint32_t rva, T* out) const
    {
        uint64_t offset = 0;
        return fileOffset(rva, &offset) && readAt(m_file, offset, out);
    }

    bool name(uint32_t rva, QString* out) const
    {
        uint64_t offset = 0;
        if (!fileOffset(rva, &offset) || offset >= static_cast<uint64_t>(m_file.size()))
            return false;
        // It must end inside the file: a name cut short is no name.
        const char* begin = m_file.constData() + offset;
        const size_t room = size_t(m_file.size() - offset);
        const size_t length = strnlen(begin, room);
        if (length == room)
            return false;
        *out = QString::fromLatin1(begin, static_cast<int>(length));
        return true;
    }

private:
    const QByteArray& m_file;
    uint64_t m_table;
    uint16_t m_count;
};

// True when the file is a PE image; *ok false when it is one but damaged.
bool readPeExports(const QByteArray& file, QStringList* names, bool* ok)
{
    *ok = false;
    uint32_t peAt = 0;
    char signature[4] = {};
    if (file.size() < 64 || std::memcmp(file.constData(), "MZ", 2) != 0 || !readAt(file, 0x3c, &peAt) ||
        !readAt(file, peAt, &signature) || std::memcmp(signature, "PE\0\0", 4) != 0)
        return false;
    PeFileHeader header{};
    uint16_t magic = 0;
    const uint64_t optional = uint64_t(peAt) + 4 + sizeof(PeFileHeader);
    if (!readAt(file, uint64_t(peAt) + 4, &header) || !readAt(file, optional, &magic))
        return true;
    // The count of data directories and the first of them, the export table.
    const uint64_t directories = optional + (magic == kPe32Plus ? 108 : magic == kPe32 ? 92 : 0);
    uint32_t directoryCount = 0, exportRva = 0, exportSize = 0;
    if (directories == optional || !readAt(file, directories, &directoryCount) ||
        !readAt(file, directories + 4, &exportRva) || !readAt(file, directories + 8, &exportSize))
        return true;
    names->clear();
    if (directoryCount == 0 || exportRva == 0 || exportSize == 0) {
        *ok = true;  // no export table: nothing exported
        return true;
    }
    const PeImage image(file, optional + header.optionalSize, header.sections);
    PeExportDirectory exports{};
    if (!image.read(exportRva, &exports))
        return true;
    for (uint32_t i = 0; i < exports.names; ++i) {
        uint32_t nameRva = 0;
        QString name;
        if (!image.read(exports.nameTable + 4 * i, &nameRva) || !image.name(nameRva, &name))
            return true;
        names->append(name);
    }
    *ok = true;
    return true;
}

}  // namespace

bool readExports(const QString& path, QStringList* names, QString* error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
        return false;
    }
    const QByteArray file = in.readAll();
    bool ok = false;
    if (readPeExports(file, names, &ok)) {
        if (!ok) {
            *error = QStringLiteral("%1: damaged PE headers or export table").arg(path);
            return false;
        }
        names->removeAll(QString());
        names->sort();
        return true;
    }
    ElfHeader header{};
    if (!readAt(file, 0, &header) || std::memcmp(header.ident, "\x7f" "ELF", 4) != 0 ||
        header.ident[4] != 2 || header.shentsize != sizeof(SectionHeader)) {
        *error = QStringLiteral("%1 is neither an ELF64 nor a PE library").arg(path);
        return false;
    }
    names->clear();
    if (!readSymbols(file, header, names)) {
        *error = QStringLiteral("%1: damaged section table").arg(path);
        return false;
    }
    names->removeAll(QString());
    names->sort();
    return true;
}

}  // namespace vxcam
