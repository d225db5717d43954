// vxrecord: keeping frames without holding up the camera. A host hands each
// frame to Recorder::take() inside IOnNewFrame; take() copies it into a
// bounded pool and returns at once, and writer threads put the copies on disk:
// every frame into a recording (raw bytes plus an index), and every Nth frame
// as an image. When the pool is full the disk has fallen behind: the frame is
// dropped and counted, never waited for. Used by vxcam (grab --record,
// --save-every, convert), by the live viewer and by any other host.
//
// A recording is a folder with two files:
//   frames.raw  the frames' bytes back to back, as the driver delivered them
//               (samples wider than 8 bits little-endian);
//   index.csv   a header row, then one row per frame written, in order:
//               frame,sequence,produced_ns,arrived_ns,width,height,bits,offset,bytes
//               frame: the host's count from 1 (a gap: frames dropped);
//               sequence, produced_ns: the driver's stamp, empty when the frame
//               carried none; arrived_ns: when IOnNewFrame was called (steady
//               clock, as the stamp); offset, bytes: where it is in frames.raw.
// Each row is written after its frame, so a cut-short recording is whole up to
// its last row. Recording reads one back (vxcam convert).
//
// The recording stops at the first write that fails (the disk full, say), at
// its size limit, or where the next frame would leave less than the reserve
// free on its disk: the frame that would not fit is cut back off frames.raw,
// the index holds every frame written, the reason is in the stats
// (stopCause, stopReason) and every frame from then on is counted as not
// recorded. A host stops its camera when it sees that.
//
// Threads: take() is for one delivering thread at a time (a camera's frames
// come one after the other); everything else is for the owner's thread.
//
//   vxrecord::RecorderSettings settings;
//   settings.recordDir = dir;                       // and/or imageDir + imageEvery
//   vxrecord::Recorder recorder(settings);
//   if (!recorder.start(&error)) ...                // before the camera opens
//   // IOnNewFrame(camera):
//   vxrecord::FrameInfo info = vxrecord::frameInfo(*camera, ++frames);
//   (fill info.stamped, sequence, producedNs from vxhost::readStamp if wanted)
//   recorder.take(*camera, info);
//   // after IStopCamera:
//   recorder.finish();
//   while (!recorder.waitFinished(std::chrono::milliseconds(100))) show(recorder.stats());
//   recorder.cut();                                 // joins the writers
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rawfile.h"

class ICameraObject;
class QStorageInfo;

namespace vxrecord {

// What a frame was: its place in the run, geometry and stamp.
struct FrameInfo {
    uint64_t index = 0;      // 1 for the first frame the host was given
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;    // bits per sample; (bits + 7) / 8 bytes each
    bool stamped = false;    // a stamp is in the first vxhost::stampBytes() bytes
    uint32_t sequence = 0;   // from the stamp
    uint64_t producedNs = 0; // from the stamp: steady clock of the driver
    int64_t arrivedNs = 0;   // steady clock, when IOnNewFrame ran
};

struct Frame {
    FrameInfo info;
    std::vector<unsigned char> bytes;
    bool empty() const { return bytes.empty(); }
};

// The frame the camera describes now (inside IOnNewFrame): its geometry, the
// given index and the arrival time; no stamp.
FrameInfo frameInfo(const ICameraObject& camera, uint64_t index);

// "1280x1024, 8-bit grey", for messages.
QString describe(const FrameInfo& info);
// The samples at the frame's start that its stamp covers (numbers, not light:
// left out of auto levels and histograms); 0 for a frame without one.
size_t stampedSamples(const FrameInfo& info);

// How samples become the grey values of an image file.
//   auto      the frame's own lowest to highest sample (the stamp's bytes left out)
//   full      0 to 2^bits - 1 of the sample onto the whole range of the file
//   MIN:MAX   the given samples onto the whole range; others clipped
//   default   full for 8-bit samples (the picture as the camera sent it),
//             auto for deeper ones (whose values often fill a small part of
//             their range and would look black)
struct Levels {
    enum class Mode { Default, Auto, Full, Range };
    Mode mode = Mode::Default;
    uint32_t low = 0;
    uint32_t high = 0;

    // "auto", "full" or "MIN:MAX" (whole numbers, MIN below MAX). False with
    // *error on anything else.
    static bool parse(const QString& text, Levels* out, QString* error);
    QString text() const;  // as parse() takes it; "default" for Default
};

// The samples the levels make black and white in this frame (low below high),
// and *name as saveImage reports them ("auto 100..740"); for a live view. The
// frame must hold its width x height samples.
void levelRange(const Frame& frame, const Levels& levels, uint32_t* low, uint32_t* high, QString* name);

// The file suffixes an image can be written with: Qt's image writers (png,
// jpg, bmp and whatever plug-ins are installed) and pgm, lower case, sorted.
QStringList imageFormats();
// The format a file name asks for, by its suffix; empty, with *error naming
// the formats that can be written, when there is none or it is not one of them.
QString imageFormatOf(const QString& path, QString* error);
// Before a run: the format is known, the folder is there (made when missing,
// as for every output) and a file can be made in it. The file itself is not
// left behind.
bool checkImagePath(const QString& path, QString* error);
// Creates `dir` when missing and checks that a file can be made in it.
bool checkFolder(const QString& dir, QString* error);
// checkFolder(), and `dir` holds no recording that a new one would overwrite.
bool checkRecordingFolder(const QString& dir, QString* error);
// For a file a run will write (a table, a report): the folder is made when
// missing, and `path` is not a folder and can be made there. "-" (standard
// output) passes.
bool checkOutputFile(const QString& path, QString* error);

// Writes the frame as a grey image in the format of the file name: 16 bits
// per sample for samples deeper than 8 bits in png, tiff and pgm (pgm keeps
// the sample's own maximum), 8 bits otherwise. *applied (when given) gets the
// levels used, e.g. "auto 100..740". The image is written under a temporary
// name and renamed once whole, so a failed write leaves no file, cut or
// empty. False with *error on failure.
bool saveImage(const Frame& frame, const QString& path, const Levels& levels, QString* error,
               QString* applied = nullptr);

struct RecorderSettings {
    QString recordDir;           // every frame into a recording here; empty: none
    QString imageDir;            // every imageEvery-th frame as an image here; empty: none
    uint64_t imageEvery = 0;
    QString imageFormat = QStringLiteral("png");  // suffix of the image files
    Levels levels;
    size_t poolBytes = size_t(256) << 20;         // room for copies not yet written
    int imageThreads = 0;        // 0: one fewer than the cores, 1 to 8
    uint64_t maxBytes = 0;       // frames.raw at most this big; 0: no limit
    // Free space a recording leaves on its disk. Below 0: the default, 1 % of
    // the disk and at most 1 GB (kDefaultReserveCap).
    int64_t reserveBytes = -1;
    // Test hook: every write first waits this long (cut() ends the wait), as
    // a slow disk would.
    std::chrono::milliseconds writeDelay{0};
    // Test hook: frames.raw takes at most this many bytes, then its writes
    // fail as on a full disk (ENOSPC); 0: none.
    uint64_t testCapacity = 0;
};

// The most a default reserve holds back on a large disk.
constexpr uint64_t kDefaultReserveCap = 1000000000;
// The default reserve on a disk of `totalBytes`.
uint64_t defaultReserve(uint64_t totalBytes);

// Why a recording stopped before it was told to.
enum class StopCause {
    None,
    WriteFailed,  // a write failed; stopReason has the system's reason
    SizeLimit,    // frames.raw reached maxBytes
    Reserve       // the next frame would have left less than the reserve free
};

struct RecorderStats {
    uint64_t wanted = 0;      // frames take() was given that a writer wanted
    uint64_t recorded = 0;    // frames written into the recording
    uint64_t images = 0;      // image files written
    uint64_t dropped = 0;     // wanted frames not copied: the pool was full
    uint64_t failed = 0;      // writes that failed (the first one's error below)
    uint64_t cutRecord = 0;   // frames cut() left out of the recording
    uint64_t cutImages = 0;   // images cut() left unwritten
    uint64_t queued = 0;      // writes waiting or running now
    uint64_t bytesWritten = 0;
    size_t poolFrames = 0;    // copies the pool has room for, at the last frame's size
    QString firstError;
    uint64_t failedRecord = 0;  // of failed: writes into the recording (the first one stops it)
    // Frames the recording did not write once it had stopped: the one that
    // did not fit, those queued then and those given after.
    uint64_t notRecorded = 0;
    StopCause stopCause = StopCause::None;
    QString stopReason;         // in a sentence, e.g. "cannot write D/frames.raw: No space left on device"
    int64_t stoppedAtNs = 0;    // steady clock, when the recording stopped
    int64_t freeBytes = -1;     // free on the recording's disk at the last look; -1: not looked
    uint64_t reserveBytes = 0;  // the reserve in force
};

class Recorder
{
public:
    explicit Recorder(const RecorderSettings& settings);
    // Cuts what is still queued and joins the writers: call finish() and
    // waitFinished() first to keep it.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the folders, opens the recording's files (a folder that already
    // holds a recording is refused) and starts the writers. False with *error.
    bool start(QString* error);

    // Inside IOnNewFrame: copies the frame when a writer wants it. Never waits
    // for the disk; false when the frame was wanted and dropped.
    bool take(const unsigned char* data, size_t size, const FrameInfo& info);
    bool take(const ICameraObject& camera, const FrameInfo& info);

    // No more frames will come; the writers go on until the queue is empty.
    void finish();
    // True once everything queued is written (after finish()), false when the
    // time ran out first.
    bool waitFinished(std::chrono::milliseconds timeout);
    // Leaves the queued frames unwritten (counted in the stats) and stops the
    // writers after the write each is in.
    void cut();

    RecorderStats stats() const;
    const RecorderSettings& settings() const { return m_settings; }

private:
    struct Slot {
        Frame frame;
        int jobs = 0;  // writers that still need it
    };
    enum class Job { Record, Image };

    bool wantsImage(uint64_t index) const;
    Slot* freeSlot(size_t size);
    void release(Slot* slot);
    void writerLoop(Job job);
    bool wait(std::unique_lock<std::mutex>& lock, std::deque<Slot*>& queue);
    bool writeRecord(const Frame& frame, QString* error, StopCause* stop, int64_t* freeBytes);
    bool roomFor(uint64_t size, QString* error, StopCause* stop, int64_t* freeBytes);
    void account(Job job, const Slot& slot, bool written, const QString& error, StopCause stop, int64_t freeBytes);
    bool writeImage(const Frame& frame, QString* error);
    bool delayed(std::unique_lock<std::mutex>& lock);
    void stopThreads();

    const RecorderSettings m_settings;
    // The record writer's alone once started.
    std::unique_ptr<RawFile> m_raw;
    std::unique_ptr<RawFile> m_index;
    std::unique_ptr<QStorageInfo> m_disk;
    uint64_t m_rawOffset = 0;
    uint64_t m_indexSize = 0;
    uint64_t m_reserve = 0;

    mutable std::mutex m_mutex;  // guards what follows
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot*> m_free;
    size_t m_poolUsed = 0;
    std::deque<Slot*> m_recordQueue;
    std::deque<Slot*> m_imageQueue;
    int m_running = 0;  // writes in progress
    bool m_finishing = false;
    bool m_cut = false;
    RecorderStats m_stats;
    std::vector<std::thread> m_threads;
};

// A recording read back.
class Recording
{
public:
    // Reads the index of the recording in `dir`. False with *error. A
    // recording cut short (its frames.raw ends inside or before the frames
    // its last rows name, or its last row was cut off) opens with the frames
    // that are whole; cutRows() says how many rows were not.
    bool open(const QString& dir, QString* error);
    const std::vector<FrameInfo>& frames() const { return m_frames; }
    // Rows of the index whose frame is not whole in frames.raw.
    size_t cutRows() const { return m_cutRows; }
    // The bytes of frames()[i]. False with *error (a short or missing file).
    bool read(size_t i, Frame* frame, QString* error) const;

private:
    QString m_rawPath;
    std::vector<FrameInfo> m_frames;
    std::vector<uint64_t> m_offsets;
    std::vector<uint64_t> m_sizes;
    size_t m_cutRows = 0;
};

// The names in a recording folder.
QString rawFileName();    // "frames.raw"
QString indexFileName();  // "index.csv"
QString indexHeader();    // the index's first row
// "frame_000042.png": the name of frame 42's image.
QString imageFileName(uint64_t index, const QString& format);

}  // namespace vxrecord
