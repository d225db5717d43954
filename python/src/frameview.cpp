// The FrameView type, written on the C API: pybind11's buffer support gives
// no hook at a buffer's release, which is what holds the frame.
#include "frameview.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace vxpy {

// The validity test and the count share one lock with invalidate(), so an export is either refused
// or included in the number that invalidate() looks at.
bool ViewHold::exported()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_valid)
        return false;
    ++m_exports;
    return true;
}

void ViewHold::released()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_exports;
    }
    m_released.notify_all();
}

// After this the count can only fall, which is what lets waitReleased() finish for good once it
// reaches zero.
bool ViewHold::invalidate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_valid = false;
    return m_exports > 0;
}

bool ViewHold::valid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_valid;
}

void ViewHold::waitReleased()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released.wait(lock, [this] { return m_exports == 0; });
}

namespace frameview {

namespace {

// Borrowed from addType()'s caller without adding a reference, so the exception type has to
// outlive the views.
PyObject* g_error = nullptr;

// PyObject_New() allocates this struct without running C++ constructors, so create() builds the
// members that need one in place and dealloc() undoes them by hand.
struct View {
    PyObject_HEAD
    // Made on the driver's thread and read on others: published last, so the
    // fields below are seen whole wherever it is seen.
    std::atomic<std::shared_ptr<ViewHold>*> hold;
    const unsigned char* data;
    FrameInfo info;
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
    Py_ssize_t bytes;  // the shape and stride of the view as plain bytes
    Py_ssize_t byteStride;
};

constexpr char kAfterReturn[] =
    "this frame view was only valid during the on_frame call: its buffer went back to the driver when the "
    "function returned (copy it there with numpy.array(view) to keep it)";

// The acquire load pairs with the release store in create(): a thread that sees the pointer also
// sees the fields written before it.
ViewHold& holdOf(View* self)
{
    return **self->hold.load(std::memory_order_acquire);
}

// Samples of up to 8 bits take one byte and deeper ones two, so a 12-bit sample fills a whole
// 16-bit item. IOnNewFrame() uses the same rule when it checks the frame's size.
Py_ssize_t itemSize(const FrameInfo& info)
{
    return info.bits > 8 ? 2 : 1;
}

bool checkValid(View* self)
{
    if (holdOf(self).valid())
        return true;
    PyErr_SetString(g_error, kAfterReturn);
    return false;
}

int getBuffer(PyObject* object, Py_buffer* buffer, int flags)
{
    auto* self = reinterpret_cast<View*>(object);
    // Refused before exported() is called, so a failed request leaves no count behind. The buffer
    // protocol wants obj null whenever an error is returned.
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "a frame view is read-only: the buffer is the driver's");
        buffer->obj = nullptr;
        return -1;
    }
    // From here on the export is counted, and releaseBuffer() has to balance it; nothing below can
    // fail.
    if (!holdOf(self).exported()) {
        PyErr_SetString(g_error, kAfterReturn);
        buffer->obj = nullptr;
        return -1;
    }
    const Py_ssize_t item = itemSize(self->info);
    buffer->buf = const_cast<unsigned char*>(self->data);
    // The buffer owns a reference to the view, so the view and its hold stay alive until the
    // consumer releases it, even if the function's own variable is gone.
    buffer->obj = object;
    Py_IncRef(object);
    buffer->len = self->bytes;
    buffer->readonly = 1;
    // Without a format the consumer reads bytes: give it the frame as one row of them.
    const bool typed = (flags & PyBUF_FORMAT) != 0 || item == 1;
    // For 640x480 at 12 bits, a consumer that asks for the format gets two dimensions, 480 by 640,
    // with 2-byte items; one that does not gets a single row of 614400 one-byte items. The length
    // is the same in both cases.
    buffer->itemsize = typed ? item : 1;
    buffer->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(item == 2 ? "<H" : "B") : nullptr;
    buffer->ndim = typed ? 2 : 1;
    buffer->shape = (flags & PyBUF_ND) ? (typed ? self->shape : &self->bytes) : nullptr;
    // PyBUF_STRIDES includes the PyBUF_ND bit, so the whole mask is compared; a plain non-zero
    // test would also pass for a request with a shape alone.
    buffer->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? (typed ? self->strides : &self->byteStride) : nullptr;
    buffer->suboffsets = nullptr;
    buffer->internal = nullptr;
    return 0;
}

// Python calls this once for each successful getBuffer(), before it drops the buffer's reference
// to the view. The last release wakes the driver's thread in waitReleased().
void releaseBuffer(PyObject* object, Py_buffer*)
{
    holdOf(reinterpret_cast<View*>(object)).released();
}

void dealloc(PyObject* object)
{
    auto* self = reinterpret_cast<View*>(object);
    // This deletes the view's own shared_ptr, not necessarily the ViewHold: callPython() keeps
    // another one and may still be waiting on it.
    delete self->hold.load(std::memory_order_acquire);
    self->info.~FrameInfo();
    PyTypeObject* type = Py_TYPE(object);
    PyObject_Free(object);
    Py_DecRef(reinterpret_cast<PyObject*>(type));  // a heap type's instances hold a reference to it
}

PyObject* getWidth(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    return checkValid(self) ? PyLong_FromLong(self->info.width) : nullptr;
}

PyObject* getHeight(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    return checkValid(self) ? PyLong_FromLong(self->info.height) : nullptr;
}

PyObject* getBits(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    return checkValid(self) ? PyLong_FromLong(self->info.bits) : nullptr;
}

// A getter must return a new reference, and that holds for None too.
PyObject* noneValue()
{
    Py_IncRef(Py_None);
    return Py_None;
}

PyObject* getSequence(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    if (!checkValid(self))
        return nullptr;
    return self->info.stamped ? PyLong_FromUnsignedLong(self->info.sequence) : noneValue();
}

PyObject* getStamp(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    if (!checkValid(self))
        return nullptr;
    // Nanoseconds to seconds: 1500000000 becomes 1.5.
    return self->info.stamped ? PyFloat_FromDouble(double(self->info.producedNs) * 1e-9) : noneValue();
}

PyObject* getArrival(PyObject* object, void*)
{
    auto* self = reinterpret_cast<View*>(object);
    return checkValid(self) ? PyFloat_FromDouble(double(self->info.arrivalNs) * 1e-9) : nullptr;
}

PyObject* getValid(PyObject* object, void*)
{
    return PyBool_FromLong(holdOf(reinterpret_cast<View*>(object)).valid());
}

// Answers for an invalid view too instead of raising, so printing one that was kept does not fail.
PyObject* repr(PyObject* object)
{
    auto* self = reinterpret_cast<View*>(object);
    if (!holdOf(self).valid())
        return PyUnicode_FromString("<vxcamera.FrameView, no longer valid>");
    return PyUnicode_FromFormat("<vxcamera.FrameView %dx%d, %d bits>", self->info.width, self->info.height,
                                self->info.bits);
}

// numpy reads a view through its buffer, and when the buffer is refused it
// quietly makes an object array instead; asked for an array this way, a view
// that is no longer valid says so.
PyObject* asArray(PyObject* object, PyObject*)
{
    auto* self = reinterpret_cast<View*>(object);
    if (!checkValid(self))
        return nullptr;
    PyObject* numpy = PyImport_ImportModule("numpy");
    // Going through a memoryview turns a refused buffer into a Python error. The array made from
    // it keeps the memoryview, and so the export, alive after the local reference is dropped,
    // which is why a kept array holds the frame.
    PyObject* memory = numpy != nullptr ? PyMemoryView_FromObject(object) : nullptr;
    PyObject* array = memory != nullptr ? PyObject_CallMethod(numpy, "asarray", "O", memory) : nullptr;
    Py_DecRef(memory);
    Py_DecRef(numpy);
    return array;
}

PyMethodDef g_methods[] = {
    {"__array__", reinterpret_cast<PyCFunction>(asArray), METH_VARARGS, "The frame as an array, during the call only."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef g_getset[] = {
    {"width", getWidth, nullptr, "Frame width in pixels.", nullptr},
    {"height", getHeight, nullptr, "Frame height in pixels.", nullptr},
    {"bits", getBits, nullptr, "Bits per sample.", nullptr},
    {"sequence", getSequence, nullptr, "The camera's sequence number, None when the frame carries no stamp.",
     nullptr},
    {"stamp", getStamp, nullptr,
     "The camera's production time in seconds on time.monotonic()'s clock, None when unstamped.", nullptr},
    {"arrival", getArrival, nullptr, "When the frame reached the package, on time.monotonic()'s clock.", nullptr},
    {"valid", getValid, nullptr, "True during the on_frame call, False afterwards (never raises).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject* g_type = nullptr;

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_getset, g_getset},
    {Py_tp_methods, g_methods},
    {Py_tp_doc, const_cast<char*>("A frame in the driver's buffer, no copy; valid during the on_frame call only. "
                                  "numpy.asarray(view) reads it in place.")},
    {Py_bf_getbuffer, reinterpret_cast<void*>(getBuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void*>(releaseBuffer)},
    {0, nullptr}};

// Without Py_TPFLAGS_BASETYPE the type cannot be subclassed in Python.
PyType_Spec g_spec = {"vxcamera.FrameView", int(sizeof(View)), 0, Py_TPFLAGS_DEFAULT, g_slots};

}  // namespace

bool addType(PyObject* module, PyObject* error)
{
    g_error = error;
    g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_spec));
    if (g_type == nullptr)
        return false;
    // The module keeps one reference, the package the other for good.
    Py_IncRef(reinterpret_cast<PyObject*>(g_type));
    // On success PyModule_AddObject() takes over one reference, which leaves the added one for
    // g_type and so for create().
    return PyModule_AddObject(module, "FrameView", reinterpret_cast<PyObject*>(g_type)) == 0;
}

// Must run after addType() has set g_type. It returns null with a Python error set when the object
// cannot be allocated.
PyObject* create(const unsigned char* data, const FrameInfo& info, std::shared_ptr<ViewHold> hold)
{
    View* self = PyObject_New(View, g_type);
    if (self == nullptr)
        return nullptr;
    self->data = data;
    new (&self->info) FrameInfo(info);
    self->shape[0] = info.height;
    self->shape[1] = info.width;
    self->strides[1] = itemSize(info);
    // The rows are packed: a width of 640 at 12 bits gives strides of 1280 and 2, and 480 rows
    // make 614400 bytes.
    self->strides[0] = Py_ssize_t(info.width) * self->strides[1];
    self->bytes = self->strides[0] * info.height;
    self->byteStride = 1;
    new (&self->hold) std::atomic<std::shared_ptr<ViewHold>*>(nullptr);
    // The shared_ptr sits on the heap so that one atomic pointer can publish it. This store comes
    // last, after every field that holdOf()'s callers read.
    self->hold.store(new std::shared_ptr<ViewHold>(std::move(hold)), std::memory_order_release);
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace frameview

}  // namespace vxpy
