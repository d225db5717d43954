// vxcamera.FrameView: what on_frame's function gets. A read-only buffer over
// the driver's frame, no copy; valid only during the call. Afterwards every
// use raises vxcamera.Error, and a buffer still exported then (an array made
// from the view, a memoryview) holds the frame: the driver's thread waits
// until the last one is released before the buffer goes back.
#pragma once

#include <Python.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framepool.h"

namespace vxpy {

// Shared by the view object and the driver's thread that waits for it.
class ViewHold
{
public:
    bool exported();  // counts one export, false once invalid
    void released();
    // The function has returned: no new export from now on. Returns whether
    // exports remain (the frame is held).
    bool invalidate();
    bool valid() const;
    // Waits until the last export is released.
    void waitReleased();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_exports = 0;
    bool m_valid = true;
};

namespace frameview {

// Adds the type to the extension module; `error` is vxcamera.Error.
bool addType(PyObject* module, PyObject* error);
// A new view (a new reference) over `data`, which stays valid until
// hold->invalidate() and then as long as buffers are exported. GIL held.
PyObject* create(const unsigned char* data, const FrameInfo& info, std::shared_ptr<ViewHold> hold);

}  // namespace frameview

}  // namespace vxpy
