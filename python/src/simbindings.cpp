// The simulator functions of the package.
#include "simbindings.h"

#include <QString>

#include "sim/simulator.h"

namespace py = pybind11;

namespace vxpy {

namespace {

// Gives Python the simulated driver's settings, pacing and counters as a submodule. The bindings
// pass arguments to the host library's simulator functions and turn refused settings or a bad
// time-out into ValueError. Calls that may take long let go of the GIL first.
void configure(const std::string& text, py::object board)
{
    QString error;
    const QString settings = QString::fromStdString(text);
    // None means the setting is for every board; anything else must convert to an int board
    // number.
    const bool good = board.is_none() ? vxhost::sim::configure(settings, &error)
                                      : vxhost::sim::configureBoard(board.cast<int>(), settings, &error);
    if (!good)
        throw py::value_error("simulator settings \"" + text + "\": " + error.toStdString());
}

bool waitFrames(int board, double timeout)
{
    // Written as a negated comparison so that NaN is refused too, which timeout < 0 would let
    // through.
    if (!(timeout >= 0))
        throw py::value_error("a time-out is a number of seconds, at least 0");
    // Other Python threads, and frame callbacks that need the GIL, can run during the wait.
    py::gil_scoped_release release;
    // Seconds become the nearest millisecond: 0.0126 gives 13.1, cut to 13.
    return vxhost::sim::waitFrames(board, int(timeout * 1000.0 + 0.5));
}

py::dict counters(int board)
{
    vxhost::sim::Counts c;
    vxhost::sim::counts(board, &c);
    py::dict d;
    d["produced"] = c.produced;
    d["delivered"] = c.delivered;
    d["lost"] = c.lost;
    d["outstanding"] = c.outstanding;
    return d;
}

}  // namespace

void bindSimulator(py::module_& m)
{
    // Without the simulator the module simply has no simulator attribute.
    if (!vxhost::sim::present())
        return;
    py::module_ s = m.def_submodule("simulator", "The simulated driver (fgsim): settings, frames by hand, counters.");
    s.def("configure", &configure, py::arg("text"), py::arg("board") = py::none(),
          "Settings in FGSIM_CONFIG's syntax, for every board or one; ValueError with the driver's reason.");
    s.def("environment_error", [] { return vxhost::sim::environmentError().toStdString(); },
          "Why FGSIM_CONFIG was refused; empty when it was not.");
    s.def("reset", [] {
        py::gil_scoped_release release;
        vxhost::sim::reset();
    }, "Every setting, fault, counter and register back to the defaults (then FGSIM_CONFIG).");
    s.def("board_count", &vxhost::sim::boardCount);
    s.def("set_journal", &vxhost::sim::setJournal, py::arg("on"));
    s.def("request_frames", &vxhost::sim::requestFrames, py::arg("board"), py::arg("count"),
          "count more frames from a board paced by hand (fps=manual).");
    s.def("wait_frames", &waitFrames, py::arg("board"), py::arg("timeout") = 10.0,
          "Waits until every frame asked for was delivered or lost; False on time-out.");
    s.def("counters", &counters, py::arg("board"), "produced, delivered, lost, outstanding.");
}

}  // namespace vxpy
