// The package's IPoolCallback: where each frame goes on the driver's thread,
// with the camera's lock held. Into the open stream's pool (a copy, never
// waiting), then to the on_frame function (the GIL taken, a view over the
// driver's buffer, and a wait after the call while an array from the view is
// alive). The rest of the package asks it to pause the Python calls before a
// contract call that would wait for the camera's lock.
#pragma once

#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framepool.h"
#include "vxcamera/icameraobject.h"

namespace vxpy {

class Delivery : public IPoolCallback
{
public:
    ~Delivery() override;

    void IOnNewFrame(ICameraObject* camera) override;

    void setPool(std::shared_ptr<FramePool> pool);
    // GIL held. nullptr removes the function; one already running finishes.
    void setCallback(PyObject* fn);
    bool hasCallback() const;

    // GIL not held. No call into Python from the next frame on; waits up to
    // `timeout` for the one in progress (and the frame it holds) to end. On
    // time-out the calls go on as before and it returns false.
    bool pause(std::chrono::milliseconds timeout);
    void resume();
    // GIL not held. Waits up to `timeout` while a frame is held; false when
    // it still is.
    bool waitNotHolding(std::chrono::milliseconds timeout);
    bool holding() const;

    // The exception the function raised on the driver's thread, handed over
    // once (a new reference, or null). The function is removed when it raises.
    // GIL held.
    PyObject* takeError();
    // Frames whose view was still exported when the function returned.
    uint64_t holds() const;

    // True on a thread that is inside the on_frame function right now.
    static bool inCallback();

private:
    void callPython(PyObject* fn, const unsigned char* data, const FrameInfo& info);
    void keepError();         // GIL held, an exception set
    void endPythonCall();     // GIL held

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<FramePool> m_pool;
    PyObject* m_callback = nullptr;         // a reference of ours
    std::vector<PyObject*> m_retired;       // replaced while a call was running
    int m_pauses = 0;
    int m_inPython = 0;
    bool m_holding = false;
    uint64_t m_holds = 0;
    PyObject* m_error = nullptr;
};

}  // namespace vxpy
