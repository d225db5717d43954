// The per-frame table.
#include "csvlog.h"

#include "rawfile.h"

namespace vxcam {

namespace {

// Writes one text row per frame through a background thread. add() appends to m_pending under the
// mutex and wakes writerLoop, which swaps the whole list out, then formats and writes it with the
// mutex released. close() lets the writer drain the list and joins it before the file goes away.
// The first failed write is kept in m_error and handed out by close().
const char kHeader[] = "frame,time_s,sequence,produced_ns,arrived_ns,latency_ms,gap,lost\n";

}  // namespace

CsvLog::CsvLog() = default;

CsvLog::~CsvLog()
{
    QString ignored;
    close(&ignored);
}

bool CsvLog::open(const QString& path, QString* error)
{
    m_path = path;
    m_file = std::make_unique<vxrecord::RawFile>();
    QString why;
    const bool opened = path == QLatin1String("-") ? m_file->openStandardOutput(&why) : m_file->create(path, &why);
    // sizeof counts the terminating zero of the header text, so one is taken off to keep it out of
    // the file.
    if (!opened || !m_file->write(kHeader, sizeof kHeader - 1, &why)) {
        *error = QStringLiteral("--csv: ") + why;
        m_file.reset();
        return false;
    }
    m_pending.reserve(4096);
    m_thread = std::thread([this] { writerLoop(); });
    return true;
}

void CsvLog::add(const CsvRow& row)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_closing is tested first on purpose: close() sets it under this mutex but resets m_file
        // outside it, so a late add() stops before it looks at m_file.
        if (m_closing || !m_file)
            return;
        m_pending.push_back(row);
    }
    m_wake.notify_one();
}

QByteArray CsvLog::format(const std::vector<CsvRow>& rows)
{
    QByteArray out;
    out.reserve(int(rows.size()) * 64);
    for (const CsvRow& row : rows) {
        if (!m_haveFirst) {
            m_haveFirst = true;
            m_firstNs = row.arrivedNs;
        }
        out += QByteArray::number(qulonglong(row.frame)) + ',';
        out += QByteArray::number(double(row.arrivedNs - m_firstNs) / 1e9, 'f', 6) + ',';
        if (row.stamped) {
            uint64_t gap = 0;
            // With 5 expected next, sequence 7 gives a gap of 2, for 5 and 6. The first stamped
            // row has nothing to compare with and gets 0.
            if (m_haveSequence && row.sequence > m_nextSequence)
                gap = row.sequence - m_nextSequence;
            // A repeated or older sequence does not move the expectation back, so the next newer
            // frame is not counted as a gap twice.
            if (!m_haveSequence || row.sequence >= m_nextSequence)
                m_nextSequence = row.sequence + 1;
            m_haveSequence = true;
            m_lost += gap;
            const double latency = double(row.arrivedNs - int64_t(row.producedNs)) / 1e6;
            out += QByteArray::number(row.sequence) + ',' + QByteArray::number(qulonglong(row.producedNs)) + ',';
            out += QByteArray::number(qlonglong(row.arrivedNs)) + ',' + QByteArray::number(latency, 'f', 3) + ',';
            out += QByteArray::number(qulonglong(gap)) + ',' + QByteArray::number(qulonglong(m_lost)) + '\n';
        } else {
            // The empty fields keep the row at eight columns. An unstamped row leaves the sequence
            // state and the lost total as they were.
            out += ",," + QByteArray::number(qlonglong(row.arrivedNs)) + ",,,\n";
        }
    }
    return out;
}

void CsvLog::writerLoop()
{
    std::vector<CsvRow> batch;
    batch.reserve(4096);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_pending.empty(); });
        // Closing alone does not end the loop: rows queued before close() are written first.
        if (m_pending.empty() && m_closing)
            return;
        // The swap hands the emptied batch back as the new pending list with its capacity, so
        // add() seldom has to allocate.
        batch.swap(m_pending);
        lock.unlock();
        const QByteArray text = format(batch);
        QString why;
        // After a failed write the file's end is unknown: nothing more is appended.
        const bool good = m_error.isEmpty() && m_file->write(text.constData(), size_t(text.size()), &why);
        lock.lock();
        // Rows count only once their whole batch is written; a failed batch adds none.
        if (good)
            m_written += batch.size();
        else if (m_error.isEmpty())
            m_error = QStringLiteral("--csv: ") + why;
        batch.clear();
    }
}

bool CsvLog::close(QString* error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file)
            return true;
        m_closing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since the writer uses m_file without holding the mutex.
    m_file->close();
    m_file.reset();
    *error = m_error;
    return m_error.isEmpty();
}

uint64_t CsvLog::rows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

}  // namespace vxcam
