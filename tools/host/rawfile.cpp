// Unbuffered writing with the system's error texts.
#include "rawfile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace vxrecord {

namespace {

#if defined(_WIN32)
int openForWriting(const QString& path)
{
    // Binary mode keeps the C runtime from turning each \n into \r\n, which would make the bytes
    // on disk differ from the sizes counted here.
    return ::_wopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long writeSome(int fd, const char* data, size_t size)
{
    // _write() takes an unsigned count but returns an int, so one call is held to 1 GiB.
    // RawFile::write() loops for the rest.
    return ::_write(fd, data, unsigned(size > 0x40000000u ? 0x40000000u : size));
}
int cutTo(int fd, uint64_t size)
{
    if (::_chsize_s(fd, static_cast<long long>(size)) != 0)
        return -1;
    // _chsize_s() leaves the file position alone, so it is moved to the new end for the next
    // write.
    return ::_lseeki64(fd, static_cast<long long>(size), SEEK_SET) < 0 ? -1 : 0;
}
int closeFile(int fd)
{
    return ::_close(fd);
}
int duplicate(int fd)
{
    return ::_dup(fd);
}
#else
int openForWriting(const QString& path)
{
    int fd = -1;
    // A signal can interrupt open() before it has done anything; that is retried, not reported.
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
long long writeSome(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}
int cutTo(int fd, uint64_t size)
{
    // The next write goes where the file now ends, not where it ended before.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return -1;
    return ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0 ? -1 : 0;
}
int closeFile(int fd)
{
    return ::close(fd);
}
int duplicate(int fd)
{
    // The copy gets its own number and is closed on exec, so close() on it does not touch
    // descriptor 1.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
#endif

}  // namespace

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

RawFile::~RawFile()
{
    close();
}

// Always returns false, so that callers can return it directly. It names m_path, which must
// therefore be set before the call that may fail.
bool RawFile::fail(int error, QString* text)
{
    *text = QStringLiteral("cannot write %1: %2").arg(m_path, systemError(error));
    return false;
}

bool RawFile::create(const QString& path, QString* error)
{
    // Lets one object be used for several files in turn. The capacity is not reset, so a limit set
    // before create() holds for the new file.
    close();
    m_path = path;
    m_size = 0;
    m_fd = openForWriting(path);
    return m_fd >= 0 || fail(errno, error);
}

bool RawFile::openStandardOutput(QString* error)
{
    close();
    m_path = QStringLiteral("standard output");
    m_size = 0;
    m_fd = duplicate(1);
    return m_fd >= 0 || fail(errno, error);
}

bool RawFile::write(const void* data, size_t size, QString* error)
{
    // A file that is not open is reported like any other failure, with the system's text for a bad
    // descriptor.
    if (m_fd < 0)
        return fail(EBADF, error);
    const char* at = static_cast<const char*>(data);
    size_t left = size;
    // What a capacity lets in; the rest fails as a full disk does.
    if (m_capacity != 0 && m_size + left > m_capacity)
        left = m_capacity > m_size ? size_t(m_capacity - m_size) : 0;
    // The system may take less than asked, so the loop goes on from where it stopped. m_size
    // follows each piece, and after a failure it includes the part that landed.
    while (left > 0) {
        const long long written = writeSome(m_fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it is reported as a full
        // disk.
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC, error);
        at += written;
        left -= size_t(written);
        m_size += uint64_t(written);
    }
    // True only when the capacity shortened the write. With a capacity of 1000 and 900 bytes in
    // the file, a write of 200 lands 100 and then fails here.
    if (at != static_cast<const char*>(data) + size)
        return fail(ENOSPC, error);
    return true;
}

bool RawFile::truncate(uint64_t size, QString* error)
{
    if (m_fd < 0)
        return fail(EBADF, error);
    if (cutTo(m_fd, size) != 0)
        return fail(errno, error);
    // Changed only after the cut succeeded, since the capacity test in write() counts from it.
    m_size = size;
    return true;
}

void RawFile::close()
{
    if (m_fd >= 0)
        closeFile(m_fd);
    // Marks the file closed, so a second close(), or the destructor after it, does nothing.
    m_fd = -1;
}

}  // namespace vxrecord
