// The frame pool and its writer threads.
#include "recorder.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>

#include "numbers.h"
#include "vxcamera/icameraobject.h"

namespace vxrecord {

namespace {

// Below this many copies a pool could not even keep a writer busy while the
// next frame comes in.
constexpr size_t kMinimumSlots = 2;

int imageThreadsFor(int asked)
{
    if (asked > 0)
        return asked;
    // Leaves one core for the rest of the program and stays within 1 to 8: 4 cores give 3 threads,
    // 16 give 8, and a single core still gives 1.
    return std::max(1, std::min(QThread::idealThreadCount() - 1, 8));
}

QString indexRow(const FrameInfo& info, uint64_t offset, uint64_t bytes)
{
    // A frame without a stamp leaves these two fields empty rather than 0, so the columns still
    // line up and a reader can tell "not known" from a real zero.
    const QString sequence = info.stamped ? QString::number(info.sequence) : QString();
    const QString produced = info.stamped ? QString::number(info.producedNs) : QString();
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9\n")
        .arg(info.index).arg(sequence, produced).arg(info.arrivedNs)
        .arg(info.width).arg(info.height).arg(info.bitsPerPixel).arg(offset).arg(bytes);
}

}  // namespace

QString rawFileName() { return QStringLiteral("frames.raw"); }
QString indexFileName() { return QStringLiteral("index.csv"); }
QString indexHeader() { return QStringLiteral("frame,sequence,produced_ns,arrived_ns,width,height,bits,offset,bytes"); }

QString imageFileName(uint64_t index, const QString& format)
{
    // Six digits at least, padded with zeros so that names sort in frame order: 42 gives
    // frame_000042. Longer numbers are not cut.
    return QStringLiteral("frame_%1.%2").arg(index, 6, 10, QLatin1Char('0')).arg(format);
}

uint64_t defaultReserve(uint64_t totalBytes)
{
    // One percent of the disk, up to the cap.
    return std::min(kDefaultReserveCap, totalBytes / 100);
}

bool checkRecordingFolder(const QString& dir, QString* error)
{
    if (!checkFolder(dir, error))
        return false;
    const QDir folder(dir);
    // An index, or frames in the raw file: something a new recording would overwrite.
    if (QFileInfo::exists(folder.filePath(indexFileName())) || QFileInfo(folder.filePath(rawFileName())).size() > 0) {
        *error = QStringLiteral("%1 already holds a recording; name a new folder").arg(dir);
        return false;
    }
    return true;
}

FrameInfo frameInfo(const ICameraObject& camera, uint64_t index)
{
    FrameInfo info;
    info.index = index;
    info.width = camera.nWidth;
    info.height = camera.nHeight;
    info.bitsPerPixel = camera.nBitsPerPixel;
    // The steady clock is the one stoppedAtNs uses too, so the two can be compared. Its zero is
    // arbitrary; it is no time of day.
    info.arrivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
    return info;
}

Recorder::Recorder(const RecorderSettings& settings) : m_settings(settings) {}

Recorder::~Recorder()
{
    // Drops whatever is still queued. A caller that wants those frames written calls finish() and
    // waitFinished() first. The threads use the members, so they have to be joined before the
    // members go.
    cut();
}

bool Recorder::start(QString* error)
{
    if (!m_settings.recordDir.isEmpty()) {
        // Has to come before the files are created, because create() empties a file that is
        // already there.
        if (!checkRecordingFolder(m_settings.recordDir, error))
            return false;
        const QDir dir(m_settings.recordDir);
        m_raw = std::make_unique<RawFile>();
        m_index = std::make_unique<RawFile>();
        m_raw->setCapacity(m_settings.testCapacity);
        const QByteArray header = (indexHeader() + QLatin1Char('\n')).toLatin1();
        if (!m_raw->create(dir.filePath(rawFileName()), error) || !m_index->create(dir.filePath(indexFileName()), error) ||
            !m_index->write(header.constData(), size_t(header.size()), error))
            return false;
        // The length with the header alone. A failed first row is cut back to this, so the header
        // survives.
        m_indexSize = m_index->size();
        m_disk = std::make_unique<QStorageInfo>(m_settings.recordDir);
        // A negative setting asks for the default and 0 turns the reserve off. An unknown disk
        // size counts as 0 and so gives a default of 0.
        m_reserve = m_settings.reserveBytes >= 0 ? uint64_t(m_settings.reserveBytes)
                                                 : defaultReserve(uint64_t(std::max<qint64>(0, m_disk->bytesTotal())));
        m_stats.reserveBytes = m_reserve;
        m_stats.freeBytes = m_disk->isValid() ? m_disk->bytesAvailable() : -1;
        // Started last, when the files, the disk and the reserve are in place, since the writer
        // uses them without the lock. There is only one record writer: it alone moves m_rawOffset
        // and m_indexSize, and frames land in queue order.
        m_threads.emplace_back([this] { writerLoop(Job::Record); });
    }
    if (!m_settings.imageDir.isEmpty() && m_settings.imageEvery != 0) {
        if (!checkFolder(m_settings.imageDir, error))
            return false;
        // Several threads can share this queue because each image goes to a file named by its
        // frame's index, so the order of finishing does not matter.
        for (int i = imageThreadsFor(m_settings.imageThreads); i > 0; --i)
            m_threads.emplace_back([this] { writerLoop(Job::Image); });
    }
    return true;
}

bool Recorder::wantsImage(uint64_t index) const
{
    // With imageEvery at 10, frames 0, 10 and 20 are saved. The test for 0 must come before the
    // remainder, which would divide by it.
    return !m_settings.imageDir.isEmpty() && m_settings.imageEvery != 0 && index % m_settings.imageEvery == 0;
}

bool Recorder::take(const ICameraObject& camera, const FrameInfo& info)
{
    // A negative size becomes 0 and not a huge size_t; the other take() then passes over the
    // frame.
    const size_t size = camera.nImageSize > 0 ? size_t(camera.nImageSize) : 0;
    return take(camera.pFrameData, size, info);
}

// Copies the frame into a pool slot and queues it for the writers, never waiting for the disk.
// False means the frame was lost: no slot was free, or the recording has stopped and no image is
// due. True also covers frames nobody asked for and those that come after finish() or cut(). The
// caller's data is not needed once this returns.
bool Recorder::take(const unsigned char* data, size_t size, const FrameInfo& info)
{
    const bool image = wantsImage(info.index);
    if ((m_raw == nullptr && !image) || data == nullptr || size == 0)
        return true;
    Slot* slot = nullptr;
    bool record = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing || m_cut)
            return true;
        // A stopped recording takes no more frames: each is counted as not recorded.
        record = m_raw != nullptr && m_stats.stopCause == StopCause::None;
        if (m_raw != nullptr && !record)
            ++m_stats.notRecorded;
        if (!record && !image)
            return false;
        // Counted before a slot is sought, so wanted includes the dropped frames.
        ++m_stats.wanted;
        slot = freeSlot(size);
        if (slot == nullptr) {
            ++m_stats.dropped;
            return false;
        }
    }
    // The slot is this thread's alone until it is queued: copy without the lock.
    slot->frame.info = info;
    slot->frame.bytes.assign(data, data + size);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One job per writer kind. Both kinds read the same copy, and the slot is free again only
        // when each has released it.
        slot->jobs = (record ? 1 : 0) + (image ? 1 : 0);
        if (record)
            m_recordQueue.push_back(slot);
        if (image)
            m_imageQueue.push_back(slot);
        // Counts jobs, not frames: a frame both recorded and saved as an image adds 2.
        m_stats.queued += uint64_t(slot->jobs);
    }
    // Both kinds of writer wait on this one condition, so waking a single thread could wake one
    // whose queue is empty.
    m_work.notify_all();
    return true;
}

// Finds a slot within the memory budget, or null when the frame must be dropped. Call it with the
// lock held and a size above 0, as it divides by it. Slots are reused and not given back, so
// m_poolUsed only grows.
Recorder::Slot* Recorder::freeSlot(size_t size)
{
    m_stats.poolFrames = std::max(kMinimumSlots, m_settings.poolBytes / size);
    const bool small = m_slots.size() < kMinimumSlots;
    if (!m_free.empty()) {
        Slot* slot = m_free.back();
        const size_t had = slot->frame.bytes.capacity();
        // Only what the old buffer lacks is charged: a slot of 8 MB taken for a 10 MB frame adds 2
        // MB, and a smaller frame adds nothing.
        const size_t grow = size > had ? size - had : 0;
        if (grow != 0 && m_poolUsed + grow > m_settings.poolBytes && m_slots.size() > kMinimumSlots)
            return nullptr;
        m_free.pop_back();
        m_poolUsed += grow;
        return slot;
    }
    // The first two slots are made whatever the budget. With a pool of 50 MB and frames of 60 MB,
    // two slots exist and a third is refused.
    if (!small && m_poolUsed + size > m_settings.poolBytes)
        return nullptr;
    m_slots.push_back(std::make_unique<Slot>());
    m_poolUsed += size;
    return m_slots.back().get();
}

void Recorder::release(Slot* slot)
{
    // Needs the lock, since a record writer and an image writer may release the same slot. Once it
    // is in m_free, take() may overwrite its bytes.
    if (--slot->jobs == 0)
        m_free.push_back(slot);
}

bool Recorder::wait(std::unique_lock<std::mutex>& lock, std::deque<Slot*>& queue)
{
    m_work.wait(lock, [&] { return m_cut || m_finishing || !queue.empty(); });
    // After finish() this stays true until the queue is empty, so what was queued is still
    // written; after cut() it is false at once. False ends the writer's loop.
    return !m_cut && !queue.empty();
}

bool Recorder::delayed(std::unique_lock<std::mutex>& lock)
{
    if (m_settings.writeDelay.count() > 0)
        m_work.wait_for(lock, m_settings.writeDelay, [this] { return m_cut; });
    return !m_cut;
}

// Each writer holds the lock for the queues and the counts and lets go of it just for the write
// itself, so take() is not held up by a slow disk.
void Recorder::writerLoop(Job job)
{
    std::deque<Slot*>& queue = job == Job::Record ? m_recordQueue : m_imageQueue;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (wait(lock, queue)) {
        Slot* slot = queue.front();
        queue.pop_front();
        ++m_running;
        // Frames queued before the stop must not be written after it: they would follow a gap in
        // the recording.
        if (job == Job::Record && m_stats.stopCause != StopCause::None) {
            ++m_stats.notRecorded;  // queued before the recording stopped
        } else if (!delayed(lock)) {
            ++(job == Job::Record ? m_stats.cutRecord : m_stats.cutImages);
        } else {
            QString error;
            StopCause stop = StopCause::None;
            int64_t freeBytes = -1;
            lock.unlock();
            const bool written = job == Job::Record ? writeRecord(slot->frame, &error, &stop, &freeBytes)
                                                    : writeImage(slot->frame, &error);
            lock.lock();
            account(job, *slot, written, error, stop, freeBytes);
        }
        // Lowered only after the result is counted, so when waitFinished() sees 0 the statistics
        // are complete.
        --m_stats.queued;
        --m_running;
        release(slot);
        m_idle.notify_all();
    }
    // cut() lowers queued without signalling m_idle, so a writer on its way out wakes
    // waitFinished().
    m_idle.notify_all();
}

// Under the lock: what one write came to.
void Recorder::account(Job job, const Slot& slot, bool written, const QString& error, StopCause stop,
                       int64_t freeBytes)
{
    // -1 means the write brought no figure, and the last known one stays.
    if (freeBytes >= 0)
        m_stats.freeBytes = freeBytes;
    if (written) {
        ++(job == Job::Record ? m_stats.recorded : m_stats.images);
        m_stats.bytesWritten += job == Job::Record ? slot.frame.bytes.size() : 0;
        return;
    }
    // Reaching the size limit or the reserve is a planned end, so it is neither counted as failed
    // nor kept as the first error.
    if (stop == StopCause::WriteFailed || job == Job::Image) {
        ++m_stats.failed;
        if (m_stats.firstError.isEmpty())
            m_stats.firstError = error;
    }
    // A failed image does not stop anything; later images and the recording go on.
    if (job == Job::Image)
        return;
    if (stop == StopCause::WriteFailed)
        ++m_stats.failedRecord;
    else
        ++m_stats.notRecorded;  // the frame that would not fit
    // From here on take() records nothing more, and the record writer passes over what is still
    // queued.
    m_stats.stopCause = stop;
    m_stats.stopReason = error;
    m_stats.stoppedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether the next frame of `size` bytes may be written: the size limit and
// the reserve. Record writer only.
bool Recorder::roomFor(uint64_t size, QString* error, StopCause* stop, int64_t* freeBytes)
{
    // A frame that ends exactly on the limit still fits: with a limit of 1000 and 900 written, 100
    // bytes are taken and 101 are refused.
    if (m_settings.maxBytes != 0 && m_rawOffset + size > m_settings.maxBytes) {
        *stop = StopCause::SizeLimit;
        *error = QStringLiteral("%1 reached its size limit of %2 (the next frame would pass it)")
                     .arg(m_raw->path(), vxhost::bytesText(m_settings.maxBytes));
        return false;
    }
    // QStorageInfo keeps the figures it last read, so they are read anew for each frame. If the
    // disk cannot be queried, the write itself decides.
    m_disk->refresh();
    if (!m_disk->isValid())
        return true;
    *freeBytes = m_disk->bytesAvailable();
    // With 300 bytes to write and a reserve of 200, 500 free is enough and 499 is not.
    if (m_reserve != 0 && uint64_t(std::max<int64_t>(0, *freeBytes)) < size + m_reserve) {
        *stop = StopCause::Reserve;
        *error = QStringLiteral("the disk of %1 has %2 free, and the next frame would leave less than the reserve of %3")
                     .arg(m_settings.recordDir, vxhost::bytesText(uint64_t(std::max<int64_t>(0, *freeBytes))),
                          vxhost::bytesText(m_reserve));
        return false;
    }
    return true;
}

bool Recorder::writeRecord(const Frame& frame, QString* error, StopCause* stop, int64_t* freeBytes)
{
    const uint64_t size = frame.bytes.size();
    if (!roomFor(size, error, stop, freeBytes))
        return false;
    // A failed write leaves both files as they were before this frame, so the
    // recording stays whole up to its last row; the first reason is kept.
    QString ignored;
    if (!m_raw->write(frame.bytes.data(), size, error)) {
        m_raw->truncate(m_rawOffset, &ignored);
        *stop = StopCause::WriteFailed;
        return false;
    }
    // The row is written after the frame's bytes, so a row in the index never points at data that
    // is not there.
    const QByteArray row = indexRow(frame.info, m_rawOffset, size).toLatin1();
    if (!m_index->write(row.constData(), size_t(row.size()), error)) {
        m_raw->truncate(m_rawOffset, &ignored);
        m_index->truncate(m_indexSize, &ignored);
        *stop = StopCause::WriteFailed;
        return false;
    }
    // Both marks move only when frame and row are written; until then they are the lengths a
    // failure cuts back to.
    m_rawOffset += size;
    m_indexSize = m_index->size();
    // The figure was read before the write, so this frame and its row are taken off rather than
    // asking the disk again.
    if (*freeBytes >= 0)
        *freeBytes = std::max<int64_t>(0, *freeBytes - int64_t(size + uint64_t(row.size())));
    return true;
}

bool Recorder::writeImage(const Frame& frame, QString* error)
{
    const QString path = QDir(m_settings.imageDir).filePath(imageFileName(frame.info.index, m_settings.imageFormat));
    return saveImage(frame, path, m_settings.levels, error);
}

// Does not wait. Later frames are turned away, and the writers end once their queues are empty.
void Recorder::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_work.notify_all();
}

bool Recorder::waitFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // False on a timeout, with the writers still at work: the caller can wait again or call cut().
    // The files stay open until cut() has run.
    return m_idle.wait_for(lock, timeout, [this] { return m_stats.queued == 0; });
}

void Recorder::cut()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cut = true;
        m_finishing = true;
        // What no writer has taken yet; the ones in a write finish it.
        for (Slot* slot : m_recordQueue) {
            ++m_stats.cutRecord;
            // A slot waiting in both queues is released twice and reaches m_free once, on the
            // second.
            release(slot);
        }
        for (Slot* slot : m_imageQueue) {
            ++m_stats.cutImages;
            release(slot);
        }
        m_stats.queued -= m_recordQueue.size() + m_imageQueue.size();
        m_recordQueue.clear();
        m_imageQueue.clear();
    }
    m_work.notify_all();
    // Outside the lock, because a writer in the middle of a write needs it to finish. A second
    // cut() finds empty queues and no threads, and does no harm.
    stopThreads();
}

void Recorder::stopThreads()
{
    for (std::thread& thread : m_threads) {
        // All writers are joined before the files are closed, so none is closed under a write.
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    if (m_raw)
        m_raw->close();
    if (m_index)
        m_index->close();
}

RecorderStats Recorder::stats() const
{
    // The copy is made under the lock, so its counts belong to one moment.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

}  // namespace vxrecord
