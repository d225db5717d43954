// Frame delivery on the driver's thread.
#include "delivery.h"

#include "frameview.h"
#include "stamp.h"

namespace vxpy {

namespace {

// One flag per thread, so inCallback() needs no lock and answers for the calling thread alone.
thread_local bool t_inCallback = false;

}  // namespace

Delivery::~Delivery()
{
    // The camera was deleted first, so no frame comes any more; the GIL is held.
    Py_DecRef(m_callback);
    for (PyObject* fn : m_retired)
        Py_DecRef(fn);
    Py_DecRef(m_error);
}

bool Delivery::inCallback()
{
    return t_inCallback;
}

// Picks the pool and the function under one lock, then works without it. A function picked here is
// counted in m_inPython, and endPythonCall() must take that count back once, whichever branch
// runs.
void Delivery::IOnNewFrame(ICameraObject* camera)
{
    FrameInfo info;
    info.arrivalNs = steadyNowNs();
    const unsigned char* data = camera->pFrameData;
    const size_t bytes = camera->nImageSize > 0 ? size_t(camera->nImageSize) : 0;
    if (data == nullptr || bytes == 0)
        return;
    info.width = camera->nWidth;
    info.height = camera->nHeight;
    info.bits = camera->nBitsPerPixel;
    readStamp(data, bytes, &info);
    // A reference of our own keeps the pool alive through offer() even if setPool() replaces it
    // meanwhile.
    std::shared_ptr<FramePool> pool;
    PyObject* fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pool = m_pool;
        // The test and the count share the lock with pause(): either this frame sees the pause, or
        // pause() sees the count and waits, even while this thread is still waiting for the GIL.
        if (m_callback != nullptr && m_pauses == 0) {
            fn = m_callback;
            ++m_inPython;
        }
    }
    if (pool)
        pool->offer(data, bytes, info);
    // 640x480 at 12 bits needs 640 * 480 * 2 = 614400 bytes; if the buffer has fewer, no view is
    // made, as reading it would run past the end.
    const size_t viewBytes = size_t(info.width) * size_t(info.height) * (info.bits > 8 ? 2 : 1);
    if (fn != nullptr) {
        if (viewBytes <= bytes && info.bits <= 16 && info.width > 0 && info.height > 0) {
            callPython(fn, data, info);
        } else {
            // endPythonCall() may drop retired Python objects, so the GIL is needed although no
            // function is called.
            PyGILState_STATE gil = PyGILState_Ensure();
            endPythonCall();
            PyGILState_Release(gil);
        }
    }
}

void Delivery::callPython(PyObject* fn, const unsigned char* data, const FrameInfo& info)
{
    PyGILState_STATE gil = PyGILState_Ensure();
    auto hold = std::make_shared<ViewHold>();
    PyObject* view = frameview::create(data, info, hold);
    t_inCallback = true;
    PyObject* result = view != nullptr ? PyObject_CallOneArg(fn, view) : nullptr;
    t_inCallback = false;
    if (result != nullptr)
        Py_DecRef(result);
    else
        keepError();
    // Invalidating first makes the answer final: no export can be added any more, so the wait
    // below ends with the last release.
    const bool held = hold->invalidate();
    Py_DecRef(view);
    if (held) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = true;
            ++m_holds;
        }
        m_changed.notify_all();
        // The buffer stays the module's (and so the driver's next frames wait)
        // until the last array over it is gone; whoever drops it needs the GIL.
        PyThreadState* saved = PyEval_SaveThread();
        hold->waitReleased();
        PyEval_RestoreThread(saved);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = false;
        }
    }
    endPythonCall();
    PyGILState_Release(gil);
}

void Delivery::keepError()
{
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr)
        PyException_SetTraceback(value, traceback);
    Py_DecRef(type);
    Py_DecRef(traceback);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == nullptr)
        m_error = value;
    else
        m_retired.push_back(value);  // only the first is raised
    // A function that raised is taken off: its error is raised on the user's
    // thread at the next call, and later frames are not handed to it.
    if (m_callback != nullptr) {
        // The reference moves instead of being dropped: this call is still counted, and
        // endPythonCall() releases it outside the lock.
        m_retired.push_back(m_callback);
        m_callback = nullptr;
    }
}

// The objects are released after the lock is gone, because Py_DecRef may run Python code that
// calls back into this object and would deadlock on m_mutex.
void Delivery::endPythonCall()
{
    std::vector<PyObject*> retired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_inPython == 0)
            retired.swap(m_retired);
    }
    m_changed.notify_all();
    for (PyObject* object : retired)
        Py_DecRef(object);
}

void Delivery::setPool(std::shared_ptr<FramePool> pool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pool = std::move(pool);
}

void Delivery::setCallback(PyObject* fn)
{
    if (fn != nullptr)
        Py_IncRef(fn);
    PyObject* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_callback;
        m_callback = fn;
        // The driver's thread uses the function without a reference of its own, so the old one
        // must outlive a call that is still counted.
        if (old != nullptr && m_inPython > 0) {
            m_retired.push_back(old);
            old = nullptr;
        }
    }
    Py_DecRef(old);
}

bool Delivery::hasCallback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback != nullptr;
}

bool Delivery::pause(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Raised before the wait, so new frames skip the function and the count can reach zero. Pauses
    // nest: two that succeed need two resume() calls, while one that times out takes back just its
    // own.
    ++m_pauses;
    if (m_changed.wait_for(lock, timeout, [this] { return m_inPython == 0; }))
        return true;
    --m_pauses;
    return false;
}

void Delivery::resume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pauses > 0)
        --m_pauses;
}

bool Delivery::waitNotHolding(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return !m_holding; });
}

bool Delivery::holding() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holding;
}

PyObject* Delivery::takeError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PyObject* error = m_error;
    m_error = nullptr;
    return error;
}

uint64_t Delivery::holds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_holds;
}

}  // namespace vxpy
