// grab --csv: one row per frame, written on a thread of its own so that the
// frame callback only appends a few numbers to a list.
//   frame,time_s,sequence,produced_ns,arrived_ns,latency_ms,gap,lost
// frame: the host's count from 1; time_s: arrival since the first frame;
// sequence, produced_ns: the driver's stamp; arrived_ns: when IOnNewFrame ran
// (the stamp's steady clock); latency_ms: the two apart; gap: frames missing
// just before this one by the sequence; lost: the gaps so far. The stamp's
// columns are empty for a frame without one (a test pattern).
#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxrecord {
class RawFile;
}

namespace vxcam {

struct CsvRow {
    uint64_t frame = 0;
    int64_t arrivedNs = 0;
    bool stamped = false;
    uint32_t sequence = 0;
    uint64_t producedNs = 0;
};

class CsvLog
{
public:
    CsvLog();
    ~CsvLog();
    // Creates the file ("-": standard output) and writes the header row.
    // False with *error.
    bool open(const QString& path, QString* error);
    // The frame callback's side: never waits for the file.
    void add(const CsvRow& row);
    // Writes what is left and closes. False when a write failed (*error).
    bool close(QString* error);
    uint64_t rows() const;
    QString path() const { return m_path; }

private:
    void writerLoop();
    QByteArray format(const std::vector<CsvRow>& rows);

    QString m_path;
    std::unique_ptr<vxrecord::RawFile> m_file;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<CsvRow> m_pending;
    bool m_closing = false;
    uint64_t m_written = 0;
    QString m_error;
    std::thread m_thread;
    // Writer thread only: the running state of the columns.
    bool m_haveFirst = false;
    int64_t m_firstNs = 0;
    bool m_haveSequence = false;
    uint32_t m_nextSequence = 0;
    uint64_t m_lost = 0;
};

}  // namespace vxcam
