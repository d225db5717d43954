// A file written with the system's own calls, unbuffered: a write either lands
// whole or fails at once with the system's reason in its own words (strerror:
// "No space left on device"), and after a failed write the file can be cut
// back to its last good length. The recorder's frames.raw and index.csv.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace vxrecord {

class RawFile
{
public:
    RawFile() = default;
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Creates `path` (or empties it). False with *error ("cannot write P: <reason>").
    bool create(const QString& path, QString* error);
    // Standard output, as a file of its own ("-" on a command line); closing
    // it leaves standard output open.
    bool openStandardOutput(QString* error);
    // All of it, or false with *error; what a failed write left at the end is
    // the caller's to cut back (truncate()).
    bool write(const void* data, size_t size, QString* error);
    bool truncate(uint64_t size, QString* error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    uint64_t size() const { return m_size; }

    // Test hook: the file takes at most `bytes` (what is written past it fails
    // as a full disk does, with ENOSPC); 0: no limit but the disk's.
    void setCapacity(uint64_t bytes) { m_capacity = bytes; }

private:
    bool fail(int error, QString* text);

    int m_fd = -1;
    QString m_path;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

// The system's text for an errno value ("No space left on device").
QString systemError(int error);

}  // namespace vxrecord
