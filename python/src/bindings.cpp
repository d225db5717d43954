// The extension module _vxcamera: the native half of the vxcamera package.
// The Python half (vxcamera/__init__.py) gives the API its shape; here every
// call that may wait lets the GIL go first.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>

#include "boards.h"
#include "driversetup.h"
#include "camera.h"
#include "errors.h"
#include "frameview.h"
#include "logbridge.h"
#include "modulehandle.h"
#include "qtthread.h"
#include "simbindings.h"

namespace py = pybind11;

namespace vxpy {

namespace {

// Written as !(seconds >= 0) so that a NaN from Python is refused along with negative numbers,
// since every comparison with NaN is false.
std::chrono::milliseconds millis(double seconds)
{
    if (!(seconds >= 0))
        throw py::value_error("a time-out is a number of seconds, at least 0");
    // Adding 0.5 before the cast rounds to the nearest millisecond where the cast alone would cut
    // off: 0.0126 s gives 12.6 + 0.5 = 13.1, so 13 ms. A time-out below half a millisecond becomes
    // 0.
    return std::chrono::milliseconds(int64_t(seconds * 1000.0 + 0.5));
}

// Both branches are spelled as py::object because the conditional operator needs one common type,
// and an int and None have none.
py::object optionalInt(bool present, uint64_t value)
{
    return present ? py::object(py::int_(value)) : py::object(py::none());
}

// A camera's module and the handle Python holds.
class PyModule
{
public:
    explicit PyModule(const std::string& path)
    {
        // The load runs on the Qt thread while this one waits, so the GIL goes first; it is taken
        // again when the constructor is left, by return or by exception.
        py::gil_scoped_release release;
        QtThread::instance().call([&] { m_handle = loadModule(path); });
    }
    std::string path() const { return m_handle->path; }
    std::string version() const { return m_handle->version; }
    const ModuleHandle* handle() const { return m_handle; }

private:
    const ModuleHandle* m_handle = nullptr;
};

// A slot of a stream's pool that an array shows: back to the pool with the array.
struct Lease {
    // Shared with the stream, so an array that outlives its Stream still points into living
    // memory.
    std::shared_ptr<FramePool> pool;
    int slot;
    ~Lease() { pool->giveBack(slot); }
};

// Joins a camera to a pool of frame slots: the camera's delivery fills the slots, and take() lends
// them to Python as arrays without copying. A slot returns to the pool when the last reference to
// its array's base goes, so a caller that keeps many arrays leaves fewer slots for new frames.
class PyStream
{
public:
    PyStream(std::shared_ptr<Camera> camera, int slots) : m_camera(std::move(camera))
    {
        // Camera::open() fills in the geometry, so the stream has to be made after the camera is
        // open; the slot size is fixed from it here.
        const Geometry g = m_camera->geometry();
        m_pool = std::make_shared<FramePool>(slots, size_t(g.imageBytes));
        m_camera->delivery().setPool(m_pool);
    }

    // The next frame within `timeout`: (array, sequence, stamp, arrival), or None.
    py::object take(double timeout)
    {
        // The time-out is checked and converted before anything is taken, so a bad value costs no
        // frame.
        const auto wait = millis(timeout);
        FrameInfo info;
        int slot = -1;
        {
            // Only plain C++ data is touched in this block. Holding the GIL through the wait would
            // stop the other Python threads, an on_frame function included.
            py::gil_scoped_release release;
            slot = m_pool->take(wait, &info);
        }
        if (slot < 0)
            return py::none();
        // From here the capsule owns the slot: each way out, the throw below included, drops the
        // capsule and so runs ~Lease, which gives the slot back.
        auto* lease = new Lease{m_pool, slot};
        py::capsule base(lease, [](void* p) { delete static_cast<Lease*>(p); });
        // Samples of 9 to 16 bits take two bytes each. A 640x480 frame at 12 bits needs 640 * 480
        // * 2 = 614400 bytes, and its strides are 1280 bytes a row and 2 bytes a sample.
        const bool wide = info.bits > 8;
        const py::ssize_t item = wide ? 2 : 1;
        // A module whose frame size disagrees with its geometry gets no array past its bytes.
        if (info.width <= 0 || info.height <= 0 ||
            size_t(info.width) * size_t(info.height) * size_t(item) > m_pool->frameBytes())
            throw Error("frame: " + std::to_string(info.width) + "x" + std::to_string(info.height) + " samples of " +
                        std::to_string(item) + " bytes do not fit the module's frame of " +
                        std::to_string(m_pool->frameBytes()) + " bytes");
        // With a base object given, numpy shows this memory in place. The base reference is what
        // keeps the slot from being reused while the array, or a numpy view of it, is alive.
        void* data = const_cast<unsigned char*>(m_pool->data(slot));
        py::array array = wide ? py::array(py::dtype::of<uint16_t>(), {py::ssize_t(info.height), py::ssize_t(info.width)},
                                           {py::ssize_t(info.width) * item, item}, data, base)
                               : py::array(py::dtype::of<uint8_t>(), {py::ssize_t(info.height), py::ssize_t(info.width)},
                                           {py::ssize_t(info.width) * item, item}, data, base);
        // Sequence and production time exist only where the frame carries a stamp, and are None
        // otherwise; the arrival time is there either way. Both times go from nanoseconds to
        // seconds, so 1500000000 becomes 1.5.
        return py::make_tuple(array, info.stamped ? py::object(py::int_(info.sequence)) : py::object(py::none()),
                              info.stamped ? py::object(py::float_(double(info.producedNs) * 1e-9))
                                           : py::object(py::none()),
                              double(info.arrivalNs) * 1e-9);
    }

    // (delivered, dropped, lost or None)
    py::tuple counts() const
    {
        // A lost count that was not measured comes out as None, so that Python can tell it from a
        // measured 0.
        const PoolCounts c = m_pool->counts();
        return py::make_tuple(c.delivered, c.dropped, optionalInt(c.lostMeasured, c.lost));
    }

    // The camera is detached from the pool before the pool closes, so delivery is no longer
    // pointed at it by then. The pool object itself stays, which keeps counts() usable after the
    // close and leaves arrays already handed out valid.
    void close()
    {
        m_camera->delivery().setPool(nullptr);
        m_pool->close();
    }

private:
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<FramePool> m_pool;
};

// Raises, in the caller's thread, the exception an on_frame function left behind. start, serial
// and snap call it first, while they still hold the GIL; stop and close do not, so a failed
// callback never prevents shutting the camera down.
void raiseCallbackError(Camera& camera)
{
    PyObject* error = camera.delivery().takeError();
    if (error == nullptr)
        return;
    // PyErr_SetObject takes references of its own, so the one received from takeError() is dropped
    // here; error_already_set then picks the exception up from the interpreter's error state.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    Py_DecRef(error);
    throw py::error_already_set();
}

// Bytes that are not valid UTF-8 are replaced instead of raising, so one odd module line cannot
// lose the whole batch already taken from the queue. The note on dropped lines comes last, as a
// warning of its own.
py::list takeLog()
{
    uint64_t overflowed = 0;
    const std::vector<LogLine> lines = logbridge::take(&overflowed);
    py::list out;
    for (const LogLine& line : lines)
        out.append(py::make_tuple(line.level, py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(line.text.data(), py::ssize_t(line.text.size()), "replace"))));
    if (overflowed != 0)
        out.append(py::make_tuple(int(LogWarning), "vxcamera: " + std::to_string(overflowed) +
                                                      " module log lines were dropped (the queue was full)"));
    return out;
}

// The driver set up as every host does (its journal off; a refused
// FGSIM_CONFIG stops here) and the simulator's settings applied.
void prepareDriver(const std::string& simSettings)
{
    QString error;
    if (vxhost::prepareDriver(QString::fromStdString(simSettings), &error) == 0)
        return;
    // A message with this prefix is about the settings text itself, so it becomes a ValueError;
    // mid(7) cuts off the seven characters of the prefix, which name an option Python callers do
    // not use. Other failures become the package's Error.
    if (error.startsWith(QLatin1String("--sim: ")))
        throw py::value_error("sim=\"" + simSettings + "\": " + error.mid(7).toStdString());
    throw Error(error.toStdString());
}

py::list listBoards(int boardType)
{
    // Plain C++ fields, because the list is filled without the GIL, when no Python object may be
    // made; the tuples are built after the GIL is back.
    struct Found {
        int number;
        vxhost::BoardInfo info;
        QString why;
    };
    std::vector<Found> boards;
    {
        py::gil_scoped_release release;
        QtThread::instance().call([&] {
            const int count = vxhost::countBoards(boardType);
            for (int number = 0; number < count; ++number) {
                Found found{number, {}, {}};
                // The result is not tested: a board that fails its inquiry is still listed, with
                // the reason in the tuple's last field.
                vxhost::inquireBoard(boardType, number, &found.info, &found.why);
                boards.push_back(found);
            }
        });
    }
    py::list out;
    for (const Found& b : boards)
        out.append(py::make_tuple(b.number, b.info.width, b.info.height, b.info.bits, b.info.frameBytes,
                                  b.why.toStdString()));
    return out;
}

}  // namespace

}  // namespace vxpy

PYBIND11_MODULE(_vxcamera, m)
{
    using namespace vxpy;
    m.doc() = "vxcamera's native half: module loading, cameras, streams, frame views, the module's log.";
    // Registered first because the frame view type below is given this exception class.
    auto& error = py::register_exception<Error>(m, "Error");
    if (!frameview::addType(m.ptr(), error.ptr()))
        throw py::error_already_set();
    m.attr("VERSION") = VXCAM_PY_VERSION;
    m.attr("DEFAULT_MODULE_PATHS") = defaultModulePaths();

    py::class_<PyModule>(m, "Module")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def_property_readonly("path", &PyModule::path)
        .def_property_readonly("version", &PyModule::version);

    m.def("prepare_driver", &prepareDriver, py::arg("sim"));
    m.def("boards", &listBoards, py::arg("board_type") = 0);

    // Held by shared_ptr so that a Stream can own a share: the camera then lives until both the
    // Python Camera and its Streams are gone.
    py::class_<Camera, std::shared_ptr<Camera>>(m, "Camera")
        .def(py::init([](const PyModule& module, int board, int boardType, const std::string& name, bool testMode,
                         int triggerMode, int bytesPerPixel) {
            // The braces fill CameraSettings by position, so this order must follow the order of
            // its fields.
            return std::make_shared<Camera>(module.handle(),
                                            CameraSettings{board, boardType, name, testMode, triggerMode, bytesPerPixel});
        }), py::arg("module"), py::arg("board"), py::arg("board_type"), py::arg("name"), py::arg("test_mode"),
             py::arg("trigger_mode"), py::arg("bytes_per_pixel"))
        .def("open", [](Camera& c) {
            py::gil_scoped_release release;
            c.open();
        })
        .def("close", [](Camera& c, double hold) {
            // Here and in the methods below, the argument is converted before the GIL is released.
            // If the call then throws, unwinding takes the GIL back before pybind11 turns the
            // exception into a Python one.
            const auto wait = millis(hold);
            py::gil_scoped_release release;
            c.close(wait);
        }, py::arg("hold_timeout"))
        .def("start", [](Camera& c, double hold) {
            raiseCallbackError(c);
            const auto wait = millis(hold);
            py::gil_scoped_release release;
            c.start(wait);
        }, py::arg("hold_timeout"))
        .def("stop", [](Camera& c, double hold) {
            const auto wait = millis(hold);
            py::gil_scoped_release release;
            c.stop(wait);
        }, py::arg("hold_timeout"))
        .def("serial", [](Camera& c, const std::string& text, double hold) {
            raiseCallbackError(c);
            const auto wait = millis(hold);
            std::pair<std::string, int> reply;
            {
                // The inner block ends the release early, because building the reply string and
                // tuple needs the GIL.
                py::gil_scoped_release release;
                reply = c.serial(text, wait);
            }
            // Latin-1 gives each byte value a character, so whatever bytes the serial line returns
            // can be decoded.
            return py::make_tuple(py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(reply.first.data(), py::ssize_t(reply.first.size()), nullptr)), reply.second);
        }, py::arg("text"), py::arg("hold_timeout"))
        .def("snap", [](Camera& c, double hold) {
            raiseCallbackError(c);
            const auto wait = millis(hold);
            py::gil_scoped_release release;
            return c.snap(wait);
        }, py::arg("hold_timeout"))
        .def("set_callback", [](Camera& c, py::object fn) {
            // None removes the callback; anything else must be callable, checked here so that the
            // mistake shows at the assignment and not at the first frame.
            if (!fn.is_none() && !PyCallable_Check(fn.ptr()))
                throw py::type_error("on_frame takes a function of one argument (or None)");
            c.delivery().setCallback(fn.is_none() ? nullptr : fn.ptr());
        })
        .def("raise_callback_error", [](Camera& c) { raiseCallbackError(c); })
        .def_property_readonly("has_callback", [](Camera& c) { return c.delivery().hasCallback(); })
        .def_property_readonly("holds", [](Camera& c) { return c.delivery().holds(); })
        .def_property_readonly("opened", &Camera::opened)
        .def_property_readonly("started", &Camera::started)
        .def_property_readonly("width", [](const Camera& c) { return c.geometry().width; })
        .def_property_readonly("height", [](const Camera& c) { return c.geometry().height; })
        .def_property_readonly("bits", [](const Camera& c) { return c.geometry().bits; })
        .def_property_readonly("image_bytes", [](const Camera& c) { return c.geometry().imageBytes; });

    py::class_<PyStream>(m, "Stream")
        .def(py::init<std::shared_ptr<Camera>, int>(), py::arg("camera"), py::arg("queue"))
        .def("take", &PyStream::take, py::arg("timeout"))
        .def("counts", &PyStream::counts)
        .def("close", &PyStream::close);

    m.def("log_take", &takeLog);
    // Qt reads its filter rules with a QFile, a QObject: on the package's thread,
    // so that no Python thread gets Qt's per-thread data.
    m.def("log_set_debug", [](bool enabled) {
        py::gil_scoped_release release;
        QtThread::instance().call([enabled] { logbridge::setDebugEnabled(enabled); });
    });
    // Cameras may be dropped after this; ~Camera catches the exception it gets when the Qt thread
    // no longer takes calls.
    m.def("shutdown", [] {
        py::gil_scoped_release release;
        QtThread::shutdown();
    });
    bindSimulator(m);
}
