// The frame pool and its writer threads.
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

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
    return std::max(1, std::min(QThread::idealThreadCount() - 1, 8));
}

QString indexRow(const FrameInfo& info, uint64_t offset, uint64_t bytes)
{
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
    return QStringLiteral("frame_%1.%2").arg(index, 6, 10, QLatin1Char('0')).arg(format);
}

FrameInfo frameInfo(const ICameraObject& camera, uint64_t index)
{
    FrameInfo info;
    info.index = index;
    info.width = camera.nWidth;
    info.height = camera.nHeight;
    info.bitsPerPixel = camera.nBitsPerPixel;
    info.arrivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
    return info;
}

Recorder::Recorder(const RecorderSettings& settings) : m_settings(settings) {}

Recorder::~Recorder()
{
    cut();
}

bool Recorder::start(QString* error)
{
    if (!m_settings.recordDir.isEmpty()) {
        if (!checkFolder(m_settings.recordDir, error))
            return false;
        const QDir dir(m_settings.recordDir);
        // An index, or frames in the raw file: something a new recording would overwrite.
        if (QFileInfo::exists(dir.filePath(indexFileName())) || QFileInfo(dir.filePath(rawFileName())).size() > 0) {
            *error = QStringLiteral("%1 already holds a recording; name a new folder").arg(m_settings.recordDir);
            return false;
        }
        m_raw = std::make_unique<QFile>(dir.filePath(rawFileName()));
        m_index = std::make_unique<QFile>(dir.filePath(indexFileName()));
        if (!m_raw->open(QIODevice::WriteOnly) || !m_index->open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the recording in %1: %2")
                         .arg(m_settings.recordDir, m_raw->isOpen() ? m_index->errorString() : m_raw->errorString());
            return false;
        }
        const QByteArray header = (indexHeader() + QLatin1Char('\n')).toLatin1();
        if (m_index->write(header) != header.size() || !m_index->flush()) {
            *error = QStringLiteral("cannot write %1: %2").arg(m_index->fileName(), m_index->errorString());
            return false;
        }
        m_threads.emplace_back([this] { writerLoop(Job::Record); });
    }
    if (!m_settings.imageDir.isEmpty() && m_settings.imageEvery != 0) {
        if (!checkFolder(m_settings.imageDir, error))
            return false;
        for (int i = imageThreadsFor(m_settings.imageThreads); i > 0; --i)
            m_threads.emplace_back([this] { writerLoop(Job::Image); });
    }
    return true;
}

bool Recorder::wantsImage(uint64_t index) const
{
    return !m_settings.imageDir.isEmpty() && m_settings.imageEvery != 0 && index % m_settings.imageEvery == 0;
}

bool Recorder::take(const ICameraObject& camera, const FrameInfo& info)
{
    const size_t size = camera.nImageSize > 0 ? size_t(camera.nImageSize) : 0;
    return take(camera.pFrameData, size, info);
}

bool Recorder::take(const unsigned char* data, size_t size, const FrameInfo& info)
{
    const bool record = m_raw != nullptr;
    const bool image = wantsImage(info.index);
    if ((!record && !image) || data == nullptr || size == 0)
        return true;
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing || m_cut)
            return true;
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
        slot->jobs = (record ? 1 : 0) + (image ? 1 : 0);
        if (record)
            m_recordQueue.push_back(slot);
        if (image)
            m_imageQueue.push_back(slot);
        m_stats.queued += uint64_t(slot->jobs);
    }
    m_work.notify_all();
    return true;
}

Recorder::Slot* Recorder::freeSlot(size_t size)
{
    m_stats.poolFrames = std::max(kMinimumSlots, m_settings.poolBytes / size);
    const bool small = m_slots.size() < kMinimumSlots;
    if (!m_free.empty()) {
        Slot* slot = m_free.back();
        const size_t had = slot->frame.bytes.capacity();
        const size_t grow = size > had ? size - had : 0;
        if (grow != 0 && m_poolUsed + grow > m_settings.poolBytes && m_slots.size() > kMinimumSlots)
            return nullptr;
        m_free.pop_back();
        m_poolUsed += grow;
        return slot;
    }
    if (!small && m_poolUsed + size > m_settings.poolBytes)
        return nullptr;
    m_slots.push_back(std::make_unique<Slot>());
    m_poolUsed += size;
    return m_slots.back().get();
}

void Recorder::release(Slot* slot)
{
    if (--slot->jobs == 0)
        m_free.push_back(slot);
}

bool Recorder::wait(std::unique_lock<std::mutex>& lock, std::deque<Slot*>& queue)
{
    m_work.wait(lock, [&] { return m_cut || m_finishing || !queue.empty(); });
    return !m_cut && !queue.empty();
}

bool Recorder::delayed(std::unique_lock<std::mutex>& lock)
{
    if (m_settings.writeDelay.count() > 0)
        m_work.wait_for(lock, m_settings.writeDelay, [this] { return m_cut; });
    return !m_cut;
}

void Recorder::writerLoop(Job job)
{
    std::deque<Slot*>& queue = job == Job::Record ? m_recordQueue : m_imageQueue;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (wait(lock, queue)) {
        Slot* slot = queue.front();
        queue.pop_front();
        ++m_running;
        bool written = false;
        QString error;
        if (delayed(lock)) {
            lock.unlock();
            written = job == Job::Record ? writeRecord(slot->frame, &error) : writeImage(slot->frame, &error);
            lock.lock();
        } else {
            ++(job == Job::Record ? m_stats.cutRecord : m_stats.cutImages);
        }
        if (written) {
            ++(job == Job::Record ? m_stats.recorded : m_stats.images);
            m_stats.bytesWritten += job == Job::Record ? slot->frame.bytes.size() : 0;
        } else if (!error.isEmpty()) {
            ++m_stats.failed;
            if (m_stats.firstError.isEmpty())
                m_stats.firstError = error;
        }
        --m_stats.queued;
        --m_running;
        release(slot);
        m_idle.notify_all();
    }
    m_idle.notify_all();
}

bool Recorder::writeRecord(const Frame& frame, QString* error)
{
    // After a failed write the file's end is unknown: the rest is not appended.
    if (m_recordBroken) {
        *error = QStringLiteral("frame %1 not recorded: an earlier write failed").arg(frame.info.index);
        return false;
    }
    const qint64 size = qint64(frame.bytes.size());
    if (m_raw->write(reinterpret_cast<const char*>(frame.bytes.data()), size) != size || !m_raw->flush()) {
        m_recordBroken = true;
        *error = QStringLiteral("cannot write %1: %2").arg(m_raw->fileName(), m_raw->errorString());
        return false;
    }
    const QByteArray row = indexRow(frame.info, m_rawOffset, uint64_t(size)).toLatin1();
    m_rawOffset += uint64_t(size);
    if (m_index->write(row) != row.size() || !m_index->flush()) {
        m_recordBroken = true;
        *error = QStringLiteral("cannot write %1: %2").arg(m_index->fileName(), m_index->errorString());
        return false;
    }
    return true;
}

bool Recorder::writeImage(const Frame& frame, QString* error)
{
    const QString path = QDir(m_settings.imageDir).filePath(imageFileName(frame.info.index, m_settings.imageFormat));
    return saveImage(frame, path, m_settings.levels, error);
}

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
    stopThreads();
}

void Recorder::stopThreads()
{
    for (std::thread& thread : m_threads) {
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
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

}  // namespace vxrecord
