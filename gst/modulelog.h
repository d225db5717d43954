// vxcamsrc: the camera module's log lines as GStreamer debug messages.
#pragma once

#include <gst/gst.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vxgst {

// One element's share of the module's log, from before its camera is made
// until after it is gone.
//
// The module writes every line to the process's Qt message log. Once a
// vxcamsrc has started, a Qt message handler sends each line to GStreamer's
// debug log, category "vxcamsrc": debug lines at DEBUG, info at INFO, warnings
// at WARNING, critical lines at ERROR. A line belongs to an element when it
// was written on that element's owner thread, or when it names the element's
// camera ("<name>" in quotes, as the module writes it); it is then logged
// with the element as its object. Critical lines of an element are also
// posted on the bus as warning messages. A line that belongs to no element
// goes to the handler that was there before, unless that is Qt's default
// (stderr) and a camera is up: then it goes to the category without an object.
class ModuleLog
{
public:
    // `element` is not referenced: it must outlive this object.
    ModuleLog(GstElement* element, std::string cameraName);
    ~ModuleLog();
    ModuleLog(const ModuleLog&) = delete;
    ModuleLog& operator=(const ModuleLog&) = delete;

    // Lines written on the calling thread from now on are this element's.
    void bindThread();

    // This element's warning and critical lines since the last call (the
    // latest few), for the detail of an error message.
    std::string takeWarnings();
    // Posts the critical lines that came since the last call as warning
    // messages. From the element's own threads only: never from inside the
    // module's frame callback, where the bus's synchronous handlers must not run.
    void postPendingWarnings();
    // Called (on the thread that wrote it) when a critical line is pending, so
    // the streaming thread can post it soon.
    void setOnPending(std::function<void()> onPending);

    // For the handler.
    GstElement* element() const { return m_element; }
    const std::string& quotedName() const { return m_quotedName; }
    void noteWarning(const std::string& text, bool critical);

private:
    GstElement* m_element;
    std::string m_quotedName;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_pending;
    std::function<void()> m_onPending;
};

// The category of the element and of the module's lines.
GstDebugCategory* debugCategory();
void initDebugCategory();

}  // namespace vxgst
