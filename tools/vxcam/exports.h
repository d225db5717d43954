// The names a shared library exports, read from its dynamic symbol table.
#pragma once

#include <QString>
#include <QStringList>

namespace vxcam {

// Defined global functions and objects of an ELF64 shared object, sorted.
// False (with *error set) when the file cannot be read or is not ELF64.
bool readExports(const QString& path, QStringList* names, QString* error);

}  // namespace vxcam
