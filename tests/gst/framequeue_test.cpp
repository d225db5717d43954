// The element's frame queue on its own, fed by hand: which frames it counts
// as dropped and as lost, and which buffers it marks DISCONT.
#include <gst/check/gstcheck.h>
#include <gst/video/video.h>

#include <cstring>
#include <vector>

#include "framequeue.h"
#include "gstrig.h"

using namespace vxgsttest;

namespace {

// A camera object that only carries a frame, as IOnNewFrame sees one.
class FakeCamera : public ICameraObject
{
public:
    FakeCamera() : ICameraObject(&m_option, nullptr) {}
    int IOpenCamera() override { return 1; }
    void ICloseCamera() override {}
    int IStartCamera() override { return 1; }
    void IStopCamera() override {}
    void IEnableSendFrame() override {}
    void IDisableSendFrame() override {}

    // A 4x2 8-bit frame whose first four bytes are `sequence`, little-endian.
    void frame(uint32_t sequence)
    {
        nWidth = 4;
        nHeight = 2;
        nBitsPerPixel = 8;
        nImageSize = 8;
        std::memcpy(m_pixels, &sequence, sizeof sequence);
        pFrameData = m_pixels;
        nFrameCount += 1;
    }

private:
    VX_CAMERA_OPTION m_option{};
    unsigned char m_pixels[8] = {};
};

bool readSequence(const unsigned char* data, size_t bytes, uint32_t* sequence)
{
    if (bytes < 4)
        return false;
    std::memcpy(sequence, data, 4);
    return true;
}

GstVideoInfo grayInfo()
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_GRAY8, 4, 2);
    return info;
}

struct Taken {
    guint64 offset;
    bool discont;
};

// Every queued frame, in order.
std::vector<Taken> takeAll(vxgst::FrameQueue& queue, size_t count)
{
    std::vector<Taken> taken;
    for (size_t i = 0; i < count; ++i) {
        GstBuffer* buffer = nullptr;
        fail_unless_equals_int(queue.take(&buffer, 0, [] {}), GST_FLOW_OK);
        taken.push_back(Taken{GST_BUFFER_OFFSET(buffer), GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)});
        gst_buffer_unref(buffer);
    }
    return taken;
}

}  // namespace

// Frames missing between the sequence numbers are lost (before the element);
// a step back is a camera that started again, not a loss. The buffer after a
// gap is DISCONT, and so is the first one.
GST_START_TEST(LostFramesAreTheGapsInTheCamerasSequence)
{
    struct Case {
        std::vector<uint32_t> sequences;
        gint64 lost;
        std::vector<bool> discont;
    } cases[] = {
        {{7, 8, 9}, 0, {true, false, false}},
        {{7, 8, 11, 12}, 2, {true, false, true, false}},
        {{7, 3, 4}, 0, {true, false, false}},
        {{0xfffffffe, 0xffffffff, 0, 1}, 0, {true, false, false, false}},  // the count wraps
    };
    for (const Case& c : cases) {
        vxgst::FrameQueue queue(readSequence);
        std::string error;
        fail_unless(queue.configure(grayInfo(), 8, &error), "%s", error.c_str());
        queue.setAccepting(true, nullptr);
        FakeCamera camera;
        for (uint32_t sequence : c.sequences) {
            camera.frame(sequence);
            queue.IOnNewFrame(&camera);
        }
        const std::vector<Taken> taken = takeAll(queue, c.sequences.size());
        for (size_t i = 0; i < taken.size(); ++i) {
            fail_unless_equals_uint64(taken[i].offset, c.sequences[i]);
            fail_unless_equals_int(taken[i].discont, c.discont[i]);
        }
        fail_unless_equals_int(queue.counts().lost, c.lost);
        fail_unless_equals_uint64(queue.counts().dropped, 0);
        queue.release();
    }
}
GST_END_TEST

// Frames that came while the element was not playing are not kept, but
// their numbers are seen: the frame after the pause is no loss.
GST_START_TEST(FramesOfAPauseAreNeitherKeptNorLost)
{
    vxgst::FrameQueue queue(readSequence);
    std::string error;
    fail_unless(queue.configure(grayInfo(), 8, &error));
    FakeCamera camera;
    const struct {
        uint32_t sequence;
        bool accepting;
    } frames[] = {{1, true}, {2, true}, {3, false}, {4, false}, {5, true}};
    for (const auto& f : frames) {
        queue.setAccepting(f.accepting, nullptr);
        camera.frame(f.sequence);
        queue.IOnNewFrame(&camera);
    }
    const std::vector<Taken> taken = takeAll(queue, 3);
    fail_unless_equals_uint64(taken[2].offset, 5);
    fail_unless_equals_int(queue.counts().lost, 0);
    fail_unless_equals_uint64(queue.counts().dropped, 0);
}
GST_END_TEST

// Without a stamp reader (or frames without stamps) the offset is the
// module's frame count and losses are not measured.
GST_START_TEST(WithoutStampsLossIsNotMeasured)
{
    vxgst::FrameQueue queue;
    std::string error;
    fail_unless(queue.configure(grayInfo(), 8, &error));
    queue.setAccepting(true, nullptr);
    FakeCamera camera;
    for (uint32_t sequence : {100u, 200u}) {
        camera.frame(sequence);
        queue.IOnNewFrame(&camera);
    }
    const std::vector<Taken> taken = takeAll(queue, 2);
    fail_unless_equals_uint64(taken[0].offset, 1);
    fail_unless_equals_uint64(taken[1].offset, 2);
    fail_unless_equals_int(queue.counts().lost, -1);
}
GST_END_TEST

// A frame of another geometry than the caps promise (a camera reopened with
// other settings) is dropped and counted, never copied past the buffer.
GST_START_TEST(FrameOfAnotherGeometryIsDropped)
{
    vxgst::FrameQueue queue(readSequence);
    std::string error;
    fail_unless(queue.configure(grayInfo(), 8, &error));
    queue.setAccepting(true, nullptr);
    FakeCamera camera;
    camera.frame(1);
    camera.nWidth = 8;  // twice as wide as the pool's buffers
    camera.nImageSize = 16;
    queue.IOnNewFrame(&camera);
    camera.frame(2);
    queue.IOnNewFrame(&camera);
    const std::vector<Taken> taken = takeAll(queue, 1);
    fail_unless_equals_uint64(taken[0].offset, 2);
    fail_unless_equals_uint64(queue.counts().dropped, 1);
}
GST_END_TEST

static Suite* framequeue_suite()
{
    Suite* suite = suite_create("framequeue");
    TCase* tc = tcase_create("framequeue");
    tcase_add_test(tc, LostFramesAreTheGapsInTheCamerasSequence);
    tcase_add_test(tc, FramesOfAPauseAreNeitherKeptNorLost);
    tcase_add_test(tc, WithoutStampsLossIsNotMeasured);
    tcase_add_test(tc, FrameOfAnotherGeometryIsDropped);
    suite_add_tcase(suite, tc);
    return suite;
}

int main(int argc, char** argv)
{
    return runChecks(argc, argv, framequeue_suite, "framequeue");
}
