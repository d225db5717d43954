// Frames per second through a GStreamer pipeline, counted where vxcam grab
// counts its own: from the first frame to the last at the end of the line
// (here: the sink element's input), over a given time.
//
//   vxcamsrc_rate SECONDS "vxcamsrc ! fakesink name=sink"
//
// Prints one tab-separated row: frames, seconds first to last, frames/s,
// and the element's frames-dropped and frames-lost ("src" is the first
// vxcamsrc of the pipeline). The camera's settings come from FGSIM_CONFIG.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

struct Count {
    std::atomic<uint64_t> frames{0};
    std::atomic<int64_t> firstNs{0};
    std::atomic<int64_t> lastNs{0};
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

GstPadProbeReturn counted(GstPad*, GstPadProbeInfo*, gpointer data)
{
    Count* count = static_cast<Count*>(data);
    const int64_t now = nowNs();
    if (count->frames.fetch_add(1) == 0)
        count->firstNs = now;
    count->lastNs = now;
    return GST_PAD_PROBE_OK;
}

GstElement* firstSource(GstBin* bin)
{
    GstIterator* it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (found == nullptr && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "vxcamsrc") == 0)
            found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vxcamsrc_rate SECONDS PIPELINE (with a sink named \"sink\")\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(argv[2], &error);
    if (pipeline == nullptr || error != nullptr) {
        std::fprintf(stderr, "vxcamsrc_rate: %s\n", error != nullptr ? error->message : "no pipeline");
        return 2;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstElement* source = firstSource(GST_BIN(pipeline));
    if (sink == nullptr || source == nullptr) {
        std::fprintf(stderr, "vxcamsrc_rate: the pipeline needs a vxcamsrc and an element named sink\n");
        return 2;
    }
    Count count;
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, counted, &count, nullptr);
    gst_object_unref(pad);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(seconds * GST_SECOND), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    int result = 0;
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        std::fprintf(stderr, "vxcamsrc_rate: %s\n", failure->message);
        g_clear_error(&failure);
        result = 1;
    }
    if (message != nullptr)
        gst_message_unref(message);
    // The counts as they stand when the time is up, before anything stops.
    guint64 dropped = 0;
    gint64 lost = 0;
    g_object_get(source, "frames-dropped", &dropped, "frames-lost", &lost, nullptr);
    const uint64_t frames = count.frames;
    const double span = (count.lastNs - count.firstNs) / 1e9;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    std::printf("%llu\t%.3f\t%.1f\t%llu\t%lld\n", static_cast<unsigned long long>(frames), span,
                frames > 1 && span > 0 ? (frames - 1) / span : 0.0, static_cast<unsigned long long>(dropped),
                static_cast<long long>(lost));
    gst_object_unref(bus);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    gst_deinit();
    return result;
}
