// The Aravis fake camera and its consumer thread, through the public C API.
#include "aravis.h"

#include <arv.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vxpeer {
namespace {

constexpr int kBuffers = 16;
// The constructor raises a requested period of 0 to this.
constexpr guint32 kMinimumFramePeriodUs = 1;

// The fake camera's fill, reduced to the stamp a host reads: sequence and
// steady-clock production time, little-endian, as fgsim stamps its frames.
// The buffer's filled size is the real fill's to set; ours holds a whole frame.
void stampOnly(ArvBuffer* buffer, void* sequence, guint32, guint32, ArvPixelFormat)
{
    size_t size = 0;
    auto* data = static_cast<unsigned char*>(const_cast<void*>(arv_buffer_get_data(buffer, &size)));
    if (data == nullptr)
        return;
    // The counter is g_sequence, handed over with the fill pattern. Nothing resets it, so
    // numbering runs on from one FakeStream to the next.
    const uint32_t n = (*static_cast<uint32_t*>(sequence))++;
    const uint64_t t = vxbench::steadyNs();
    // Bytes 0-3 hold the sequence and 4-11 the time, hence the constructor's minimum payload of
    // 12. Copied bytewise because offset 4 need not be aligned for a 64-bit store.
    std::memcpy(data, &n, 4);
    std::memcpy(data + 4, &t, 8);
}

// Consumes the error: prints and frees it. The caller's pointer then dangles, so each caller
// returns at once; after false it is still null and serves the next call.
bool failed(GError* error, const char* what)
{
    if (error == nullptr)
        return false;
    std::fprintf(stderr, "aravis peer: %s: %s\n", what, error->message);
    g_error_free(error);
    return true;
}

uint32_t g_sequence = 0;

// Bridges the C callback to the object: `self` is the `this` given to arv_camera_create_stream, so
// the FakeStream has to outlive its stream.
void streamEvent(void* self, ArvStreamCallbackType type, ArvBuffer* buffer)
{
    static_cast<FakeStream*>(self)->onStream(int(type), buffer);
}

}  // namespace

// m_stream is assigned last, so ready() holds only when every step succeeded. An early return
// leaves the device and camera already stored for the destructor to release.
FakeStream::FakeStream(vxbench::Size size, Delivery delivery, bool exactSleeps, unsigned periodUs)
    : m_delivery(delivery), m_exactSleeps(exactSleeps)
{
    GError* error = nullptr;
    ArvDevice* device = arv_fake_device_new("VXBENCH-PEER", &error);
    if (failed(error, "fake device"))
        return;
    m_device = device;
    ArvFakeCamera* fake = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device));
    arv_fake_camera_set_fill_pattern(fake, stampOnly, &g_sequence);
    ArvCamera* camera = arv_camera_new_with_device(device, &error);
    if (failed(error, "camera"))
        return;
    m_camera = camera;
    arv_camera_set_region(camera, 0, 0, size.width, size.height, &error);
    if (failed(error, "region"))
        return;
    arv_fake_camera_write_register(fake, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US,
                                   std::max(kMinimumFramePeriodUs, guint32(periodUs)));
    const guint payload = arv_camera_get_payload(camera, &error);
    if (failed(error, "payload"))
        return;
    if (payload < 12) {
        std::fprintf(stderr, "aravis peer: a payload of %u bytes cannot hold the stamp\n", payload);
        return;
    }
    ArvStream* stream = arv_camera_create_stream(camera, streamEvent, this, &error);
    if (failed(error, "stream"))
        return;
    // The stream takes over each buffer pushed. These 16 are all it has to fill, and consume()
    // keeps them in circulation.
    for (int i = 0; i < kBuffers; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));
    m_stream = stream;
}

FakeStream::~FakeStream()
{
    // Joins the consumer first, since it pops from the stream released next.
    stop();
    if (m_stream != nullptr)
        g_object_unref(m_stream);
    // The camera holds a reference of its own on the device.
    if (m_camera != nullptr)
        g_object_unref(m_camera);
    if (m_device != nullptr)
        g_object_unref(m_device);
}

void FakeStream::onStream(int type, void* buffer)
{
    // Timer slack belongs to the calling thread, so it can only be set from here, on the stream's
    // own thread, not from the constructor.
    if (type == ARV_STREAM_CALLBACK_TYPE_INIT) {
        // This thread alone: the rest of the process keeps its slack.
        if (m_exactSleeps)
            prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        const int slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        // prctl returns -1 on failure, which is stored as 0.
        m_slackNs.store(slack > 0 ? uint64_t(slack) : 0, std::memory_order_relaxed);
    } else if (type == ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE && m_delivery == Delivery::ProducingThread) {
        see(buffer);
    }
}

// Runs on one thread per object, chosen by m_delivery. Buffers without success status are neither
// timed nor counted; without a recorder, frames are counted but their stamps left unread.
void FakeStream::see(const void* buffer)
{
    auto* b = static_cast<ArvBuffer*>(const_cast<void*>(buffer));
    if (b == nullptr || arv_buffer_get_status(b) != ARV_BUFFER_STATUS_SUCCESS)
        return;
    if (m_latency != nullptr) {
        size_t size = 0;
        const auto* data = static_cast<const unsigned char*>(arv_buffer_get_data(b, &size));
        if (data != nullptr)
            m_latency->add(vxbench::readStamp(data).timeNs, vxbench::steadyNs());
    }
    m_frames.fetch_add(1, std::memory_order_relaxed);
}

bool FakeStream::start(vxbench::LatencyRecorder* latency)
{
    if (!ready())
        return false;
    // Set before acquisition starts, because the stream's thread may read it with the first frame.
    m_latency = latency;
    GError* error = nullptr;
    arv_camera_set_acquisition_mode(ARV_CAMERA(m_camera), ARV_ACQUISITION_MODE_CONTINUOUS, &error);
    if (failed(error, "acquisition mode"))
        return false;
    arv_camera_start_acquisition(ARV_CAMERA(m_camera), &error);
    if (failed(error, "start"))
        return false;
    m_consumer = std::thread([this] { consume(); });
    return true;
}

// Does nothing if start() failed or the consumer was already joined, so the destructor can call it
// after an explicit stop.
void FakeStream::stop()
{
    if (!m_consumer.joinable())
        return;
    m_stop = true;
    m_consumer.join();
    arv_camera_stop_acquisition(ARV_CAMERA(m_camera), nullptr);
}

void FakeStream::consume()
{
    ArvStream* stream = ARV_STREAM(m_stream);
    while (!m_stop.load(std::memory_order_relaxed)) {
        // The timeout is in microseconds: with no frames arriving, the loop still checks m_stop
        // every 100 ms, which bounds the join in stop().
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 100000);
        if (buffer == nullptr)
            continue;
        if (m_delivery == Delivery::Consumer)
            see(buffer);
        // Returned whatever its status; otherwise the stream would run out after 16 frames.
        arv_stream_push_buffer(stream, buffer);
    }
}

}  // namespace vxpeer
