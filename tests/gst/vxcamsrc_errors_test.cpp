// vxcamsrc's failures and log: each failure an error message on the bus that
// says what went wrong, the module's log lines as the element's debug messages.
#include <QDebug>
#include <QString>

#include <cstdlib>
#include <mutex>

#include "fgsim/control.h"
#include "gstrig.h"

using namespace vxgsttest;

namespace {

// The text and debug of the first error on the bus after a failed change to `state`.
std::string failureOf(Rig& rig, GstState state)
{
    fail_unless_equals_int(gst_element_set_state(rig.element(), state), GST_STATE_CHANGE_FAILURE);
    GstMessage* error = rig.message(GST_MESSAGE_ERROR);
    fail_unless(error != nullptr, "no error on the bus");
    const std::string text = describe(error);
    gst_message_unref(error);
    return text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The GStreamer debug lines of category vxcamsrc, with their object's name.
struct Captured {
    GstDebugLevel level;
    std::string object;
    std::string text;
};
std::mutex g_capturedMutex;
std::vector<Captured> g_captured;

void capture(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject* object,
             GstDebugMessage* message, gpointer)
{
    if (std::string(gst_debug_category_get_name(category)) != "vxcamsrc")
        return;
    std::string name;
    if (object != nullptr && GST_IS_OBJECT(object)) {
        gchar* objectName = gst_object_get_name(GST_OBJECT(object));
        name = objectName != nullptr ? objectName : "";
        g_free(objectName);
    }
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_captured.push_back(Captured{level, name, gst_debug_message_get(message)});
}

bool captured(GstDebugLevel level, const std::string& object, const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    for (const Captured& line : g_captured) {
        if (line.level == level && line.object == object && contains(line.text, part))
            return true;
    }
    return false;
}

}  // namespace

// A module that cannot be had: the error names the file and who chose it.
GST_START_TEST(MissingModuleIsAnErrorThatSaysWhichFileAndWhy)
{
    struct Case {
        const char* property;     // the element's module property, or null
        const char* environment;  // VXCAM_MODULE, or null
        const char* expected;
    } cases[] = {
        {"/nonexistent/vxCam_110d.so", nullptr,
         "camera module /nonexistent/vxCam_110d.so does not exist (the element's module property)"},
        {nullptr, "/nonexistent/env.so", "VXCAM_MODULE: camera module /nonexistent/env.so does not exist"},
        // The property wins over the environment.
        {"/nonexistent/property.so", "/nonexistent/env.so", "camera module /nonexistent/property.so does not exist"},
        // A file that is no camera module.
        {"/etc/hostname", nullptr, "cannot load camera module /etc/hostname"},
    };
    const char* saved = std::getenv("VXCAM_MODULE");
    const std::string savedValue = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        if (c.environment != nullptr)
            g_setenv("VXCAM_MODULE", c.environment, TRUE);
        else
            g_unsetenv("VXCAM_MODULE");
        Properties properties;
        if (c.property != nullptr)
            properties.push_back({"module", c.property});
        Rig rig("", properties);
        const std::string text = failureOf(rig, GST_STATE_PAUSED);
        fail_unless(contains(text, c.expected), "error '%s' does not say '%s'", text.c_str(), c.expected);
    }
    if (saved != nullptr)
        g_setenv("VXCAM_MODULE", savedValue.c_str(), TRUE);
    fail_unless(boardIsIdle());
}
GST_END_TEST

// A simulated driver whose settings were refused opens no board: the error
// says so in the driver's words instead of a bare failed open.
GST_START_TEST(RefusedDriverSettingsAreTheError)
{
    g_setenv("FGSIM_CONFIG", "colour=blue", TRUE);
    {
        Rig rig;  // its reset reads FGSIM_CONFIG again
        const std::string text = failureOf(rig, GST_STATE_PAUSED);
        fail_unless(contains(text, "FGSIM_CONFIG: ") && contains(text, "colour") &&
                        contains(text, "(the simulated driver opens no board until it is fixed)"),
                    "error: %s", text.c_str());
    }
    g_unsetenv("FGSIM_CONFIG");
    fgsim::reset();
    fail_unless(boardIsIdle());
}
GST_END_TEST

// Without the property or VXCAM_MODULE the element takes the module beside
// its plugin (here: the build tree's).
GST_START_TEST(DefaultModuleIsTheOneBesideThePlugin)
{
    g_unsetenv("VXCAM_MODULE");
    Rig rig("width=16 height=2");
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
    fail_unless_equals_int(fgsim::openBoardHandles(), 1);
}
GST_END_TEST

// A board that does not open: the error says which, its detail carries the
// module's own warning lines, and nothing is left open.
GST_START_TEST(BoardThatFailsToOpenIsAnErrorWithTheModulesReason)
{
    Rig rig("boards=1", {{"board", "3"}});
    const std::string text = failureOf(rig, GST_STATE_PAUSED);
    fail_unless(contains(text, "board 3 (type 0) failed to open | "), "error: %s", text.c_str());
    fail_unless(contains(text, "\"cam0\""), "the detail has no line of the module's: %s", text.c_str());
    fail_unless(boardIsIdle());
}
GST_END_TEST

// A start the driver refuses: the state change fails with an error, the
// module's critical line comes as a warning, and the board is let go.
GST_START_TEST(StartThatFailsIsAnErrorAndTheModulesCriticalLineAWarning)
{
    Rig rig("width=16 height=2");
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
    // Every acquisition command from now on fails: the start cannot start.
    fgsim::injectFault("BiCirControl", 1, -1);
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // The warning comes first (a bus filter drops what it does not ask for).
    GstMessage* warning = rig.message(GST_MESSAGE_WARNING);
    fail_unless(warning != nullptr, "no warning on the bus");
    const std::string critical = describe(warning);
    gst_message_unref(warning);
    fail_unless(contains(critical, "The camera module reported: \"cam0\"  start failed."), "warning: %s",
                critical.c_str());
    GstMessage* error = rig.message(GST_MESSAGE_ERROR);
    fail_unless(error != nullptr, "no error on the bus");
    const std::string text = describe(error);
    gst_message_unref(error);
    fail_unless(contains(text, "board 0 (type 0) opened but failed to start | "), "error: %s", text.c_str());
    fail_unless(contains(text, "\"cam0\"  start failed."), "the detail has no line of the module's: %s", text.c_str());
    fgsim::clearFaults();
    fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    fail_unless(boardIsIdle());
}
GST_END_TEST

// Downstream that takes no grey frame: negotiation fails with an error that
// says what the camera delivers and what downstream would take.
GST_START_TEST(RefusedFormatIsAnErrorThatNamesBothSides)
{
    Rig rig("width=24 height=2");
    gst_harness_set_sink_caps_str(rig.harness(), "video/x-raw, format=RGB");
    gst_harness_play(rig.harness());
    rig.frames(1);
    GstMessage* error = rig.message(GST_MESSAGE_ERROR);
    fail_unless(error != nullptr, "no error on the bus");
    const std::string text = describe(error);
    gst_message_unref(error);
    fail_unless(contains(text, "Downstream refuses the camera's format: the camera delivers video/x-raw, "
                               "format=(string)GRAY8, width=(int)24, height=(int)2"),
                "error: %s", text.c_str());
    fail_unless(contains(text, "downstream accepts video/x-raw, format=(string)RGB"), "error: %s", text.c_str());
}
GST_END_TEST

// The module's lines reach GStreamer's log as the element's own: its version
// line (a warning, on the owner thread) and the per-frame debug line (on the
// driver's thread, named by the camera's name, which is the element's).
GST_START_TEST(ModuleLinesAreTheElementsDebugMessages)
{
    gst_debug_set_threshold_for_name("vxcamsrc", GST_LEVEL_DEBUG);
    gst_debug_add_log_function(capture, nullptr, nullptr);
    {
        Rig rig("width=16 height=2", Properties(), "left");
        gst_harness_play(rig.harness());
        rig.frames(1);
        GstBuffer* buffer = rig.pull();
        fail_unless(buffer != nullptr);
        gst_buffer_unref(buffer);
    }
    gst_debug_remove_log_function(capture);
    fail_unless(captured(GST_LEVEL_WARNING, "left", "CAM110_VERSION:v2.0.1"));
    fail_unless(captured(GST_LEVEL_DEBUG, "left", "\"left\"  got frame."));
}
GST_END_TEST

// A program with a Qt message handler of its own keeps getting its own lines
// (and any that name no camera of an element); a line naming the element's
// camera goes to GStreamer's log instead.
std::vector<std::string> g_programLines;
void programHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    g_programLines.push_back(text.toStdString());
}

bool programGot(const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_capturedMutex);
    for (const std::string& line : g_programLines) {
        if (contains(line, part))
            return true;
    }
    return false;
}

GST_START_TEST(ProgramsOwnQtHandlerKeepsTheLinesOfNoCamera)
{
    qInstallMessageHandler(programHandler);
    gst_debug_set_threshold_for_name("vxcamsrc", GST_LEVEL_WARNING);
    gst_debug_add_log_function(capture, nullptr, nullptr);
    {
        Rig rig("width=16 height=2", Properties(), "right");
        fail_unless_equals_int(gst_element_set_state(rig.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
        qWarning() << "the program's own line";
        qWarning() << QStringLiteral("right") << "a line about the element's camera";
    }
    gst_debug_remove_log_function(capture);
    fail_unless(programGot("the program's own line"));
    fail_unless(!programGot("a line about the element's camera"));
    fail_unless(captured(GST_LEVEL_WARNING, "right", "\"right\" a line about the element's camera"));
    // The module's version line of the element's start, on its owner thread.
    fail_unless(!programGot("CAM110_VERSION"));
}
GST_END_TEST

static Suite* vxcamsrc_errors_suite()
{
    Suite* suite = suite_create("vxcamsrc_errors");
    TCase* tc = tcase_create("errors");
    tcase_add_test(tc, MissingModuleIsAnErrorThatSaysWhichFileAndWhy);
    tcase_add_test(tc, RefusedDriverSettingsAreTheError);
    tcase_add_test(tc, DefaultModuleIsTheOneBesideThePlugin);
    tcase_add_test(tc, BoardThatFailsToOpenIsAnErrorWithTheModulesReason);
    tcase_add_test(tc, StartThatFailsIsAnErrorAndTheModulesCriticalLineAWarning);
    tcase_add_test(tc, RefusedFormatIsAnErrorThatNamesBothSides);
    tcase_add_test(tc, ModuleLinesAreTheElementsDebugMessages);
    tcase_add_test(tc, ProgramsOwnQtHandlerKeepsTheLinesOfNoCamera);
    suite_add_tcase(suite, tc);
    return suite;
}

int main(int argc, char** argv)
{
    return runChecks(argc, argv, vxcamsrc_errors_suite, "vxcamsrc_errors");
}
