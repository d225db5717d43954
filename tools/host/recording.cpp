// Reading a recording back: its index, then each frame's bytes.
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vxrecord {

namespace {

// Converts one index row by position, exactly nine fields. The outputs are filled as it goes, so
// after false they may hold half a row and the caller must drop them.
bool parseRow(const QByteArray& line, FrameInfo* info, uint64_t* offset, uint64_t* bytes)
{
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() != 9)
        return false;
    bool ok[9] = {};
    info->index = fields[0].toULongLong(&ok[0]);
    // An empty sequence field marks a frame without a stamp: both stamp values become 0 and their
    // flags are set good below. "7,,,500,64,48,8,0,3072" passes; "7,12,,500,64,48,8,0,3072" fails,
    // since a stamped row needs its time too.
    info->stamped = !fields[1].isEmpty();
    info->sequence = info->stamped ? fields[1].toUInt(&ok[1]) : 0;
    info->producedNs = info->stamped ? fields[2].toULongLong(&ok[2]) : 0;
    ok[1] = ok[1] || !info->stamped;
    ok[2] = ok[2] || !info->stamped;
    info->arrivedNs = fields[3].toLongLong(&ok[3]);
    info->width = fields[4].toInt(&ok[4]);
    info->height = fields[5].toInt(&ok[5]);
    info->bitsPerPixel = fields[6].toInt(&ok[6]);
    *offset = fields[7].toULongLong(&ok[7]);
    *bytes = fields[8].toULongLong(&ok[8]);
    for (bool good : ok) {
        if (!good)
            return false;
    }
    return true;
}

}  // namespace

// Fills three parallel lists: entry i of each describes the same frame, and read() relies on that,
// so they must grow together.
bool Recording::open(const QString& dir, QString* error)
{
    m_frames.clear();
    m_offsets.clear();
    m_sizes.clear();
    m_cutRows = 0;
    const QDir folder(dir);
    QFile index(folder.filePath(indexFileName()));
    m_rawPath = folder.filePath(rawFileName());
    if (!index.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 is not a recording: cannot read %2 (%3)").arg(dir, index.fileName(), index.errorString());
        return false;
    }
    // Fields are read by position, so a file whose header differs is refused before a row is
    // parsed.
    if (index.readLine().trimmed() != indexHeader().toLatin1()) {
        *error = QStringLiteral("%1 does not start with the index header (%2)").arg(index.fileName(), indexHeader());
        return false;
    }
    // A missing frames.raw gives size 0: open() still succeeds, and every row that names bytes
    // counts as cut.
    const qint64 rawSize = QFileInfo(m_rawPath).size();
    for (int line = 2; !index.atEnd(); ++line) {
        const QByteArray text = index.readLine();
        if (text.trimmed().isEmpty())
            continue;
        FrameInfo info;
        uint64_t offset = 0;
        uint64_t bytes = 0;
        const bool parsed = parseRow(text, &info, &offset, &bytes);
        // A recording cut short by a crash or a full disk ends in a row cut
        // off, or in rows whose frames frames.raw does not hold whole: those
        // are counted, and the frames before them stay readable.
        if (!parsed && index.atEnd() && !text.endsWith('\n')) {
            ++m_cutRows;
            continue;
        }
        if (!parsed) {
            *error = QStringLiteral("%1, line %2: not a frame row: %3")
                         .arg(index.fileName()).arg(line).arg(QString::fromLatin1(text.trimmed().left(120)));
            return false;
        }
        // With offset 3072 and 3072 bytes, frames.raw must hold at least 6144 bytes; at 6143 the
        // row is cut.
        if (offset + bytes > uint64_t(rawSize)) {
            ++m_cutRows;
            continue;
        }
        m_frames.push_back(info);
        m_offsets.push_back(offset);
        m_sizes.push_back(bytes);
    }
    return true;
}

bool Recording::read(size_t i, Frame* frame, QString* error) const
{
    if (i >= m_frames.size()) {
        *error = QStringLiteral("no frame %1 in the recording").arg(i);
        return false;
    }
    // Opened anew for each frame, so no file handle is kept between calls.
    QFile raw(m_rawPath);
    if (!raw.open(QIODevice::ReadOnly) || !raw.seek(qint64(m_offsets[i]))) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_rawPath, raw.errorString());
        return false;
    }
    frame->info = m_frames[i];
    frame->bytes.resize(m_sizes[i]);
    const qint64 got = raw.read(reinterpret_cast<char*>(frame->bytes.data()), qint64(m_sizes[i]));
    // The file can have shrunk since open() measured it. The frame is already resized here, so its
    // contents mean nothing after false.
    if (got != qint64(m_sizes[i])) {
        *error = QStringLiteral("%1: frame %2 is cut short (%3 of %4 bytes)")
                     .arg(m_rawPath).arg(frame->info.index).arg(got).arg(m_sizes[i]);
        return false;
    }
    return true;
}

}  // namespace vxrecord
