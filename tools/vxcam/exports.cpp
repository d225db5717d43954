// A small ELF64 reader: just enough to list a module's exports, so `vxcam info`
// shows what a host can resolve, and nothing the module meant to keep hidden.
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

QString nameAt(const QByteArray& file, const SectionHeader& strings, uint32_t offset)
{
    if (offset >= strings.size || strings.offset + strings.size > static_cast<uint64_t>(file.size()))
        return QString();
    const char* begin = file.constData() + strings.offset + offset;
    const size_t room = static_cast<size_t>(strings.size - offset);
    return QString::fromLatin1(begin, static_cast<int>(strnlen(begin, room)));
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
            if (isExport(symbol))
                names->append(nameAt(file, strings, symbol.name));
        }
        return true;
    }
    return true;  // no dynamic symbols: nothing exported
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
    ElfHeader header{};
    if (!readAt(file, 0, &header) || std::memcmp(header.ident, "\x7f" "ELF", 4) != 0 ||
        header.ident[4] != 2 || header.shentsize != sizeof(SectionHeader)) {
        *error = QStringLiteral("%1 is not an ELF64 library").arg(path);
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
