// The names a shared library exports, read from its dynamic symbol table (ELF)
// or its export table (PE).
#pragma once

#include <QString>
#include <QStringList>

namespace vxcam {

// Defined global functions and objects of an ELF64 shared object, or the
// exported names of a PE DLL, sorted. False (with *error set) when the file
// cannot be read, is neither, or its tables are damaged.
bool readExports(const QString& path, QStringList* names, QString* error);

}  // namespace vxcam
