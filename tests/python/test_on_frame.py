"""on_frame: the driver's buffer in place during the call, and never after it:
a view used later raises, an array still alive holds the frame back."""

import gc
import threading
import time

import numpy
import pytest

import vxcamera
from vxcamera import simulator

from conftest import request


def test_view_reads_the_driver_buffer_in_place_alongside_the_stream(cam):
    seen = []

    def look(view):
        array = numpy.asarray(view)
        seen.append((view.sequence, view.width, view.height, view.bits, array.flags.writeable,
                     array.ctypes.data == numpy.asarray(view).ctypes.data, bytes(array)))

    cam.on_frame(look)
    with cam.stream() as s:
        request(0, 3)
        copies = [s.frame() for _ in range(3)]
    assert [entry[0] for entry in seen] == [f.sequence for f in copies]
    assert all(entry[1:6] == (32, 8, 8, False, True) for entry in seen)
    assert [entry[6] for entry in seen] == [f.tobytes() for f in copies]


@pytest.mark.parametrize("use", [
    lambda view: numpy.asarray(view),
    lambda view: memoryview(view),
    lambda view: view.width,
    lambda view: view.sequence,
    lambda view: bytes(view),
])
def test_view_used_after_the_call_raises(cam, use):
    kept = []
    cam.on_frame(kept.append)
    with cam.stream():
        request(0, 1)
    assert len(kept) == 1 and not kept[0].valid
    with pytest.raises(vxcamera.Error, match="only valid during the on_frame call"):
        use(kept[0])


def test_view_is_read_only(cam):
    errors = []

    def write(view):
        try:
            memoryview(view).cast("B")[0] = 1
        except TypeError as error:
            errors.append(error)

    cam.on_frame(write)
    with cam.stream():
        request(0, 1)
    assert len(errors) == 1


def test_array_alive_after_the_call_holds_the_frame_until_released(cam):
    held = []
    cam.on_frame(lambda view: held.append((view, numpy.asarray(view), bytes(view))))
    with cam.stream() as s:
        simulator.request_frames(0, 2)
        wait_for(lambda: held and not held[0][0].valid)  # the function has returned
        view, array, content = held[0]
        # A close now would free the buffers under the array: it refuses instead.
        refusal = close_refusal(cam)
        # Read in full, through memcpy, which the address sanitizer checks byte by byte: had the close
        # freed the buffer, the sanitizer build stops here.
        assert bytes(array) == content
        assert "held by an array made from an on_frame view" in refusal
        assert cam.opened and cam.started
        # The driver's thread waits in the callback: the buffer is still the module's.
        assert cam._native.holds == 1 and simulator.counters(0)["outstanding"] == 1
        cam.on_frame(None)
        del view, array, held[:]
        gc.collect()
        assert simulator.wait_frames(0, 30.0)
        assert s.delivered == 2 and simulator.counters(0)["outstanding"] == 0


def test_frames_lost_while_a_frame_is_held_are_counted(module):
    simulator.configure("fps=1000")
    with module.open() as cam:
        held = []

        def hold_the_first(view):
            if hold_the_first.calls == 0:
                held.append(numpy.asarray(view))
            hold_the_first.calls += 1

        hold_the_first.calls = 0
        cam.on_frame(hold_the_first)
        with cam.stream(queue=64) as s:
            s.frame(timeout=5.0)
            wait_for(lambda: cam._native.holds == 1)
            # The board keeps its pace while its thread waits: 50 frame times are more than its 16 buffers.
            start = time.monotonic()
            wait_for(lambda: time.monotonic() - start > 0.05)
            held.clear()
            s.frame(timeout=5.0)
            wait_for(lambda: s.lost > 0)
        assert s.lost >= 50 - 17


def test_close_from_another_thread_waits_for_the_release(cam):
    held = []
    cam.on_frame(lambda view: held.append(numpy.asarray(view)))
    with cam.stream():
        simulator.request_frames(0, 1)
        wait_for(lambda: cam._native.holds == 1)
        closed = threading.Event()

        def close():
            cam.close(hold_timeout=30.0)
            closed.set()

        closer = threading.Thread(target=close)
        closer.start()
        assert not closed.wait(0.05)
        cam.on_frame(None)
        held.clear()
        closer.join(30.0)
        assert closed.is_set() and not cam.opened


def test_exception_in_the_function_is_raised_at_the_next_call_and_removes_it(cam):
    calls = []

    def broken(view):
        calls.append(view.sequence)
        raise ValueError("broken on purpose")

    cam.on_frame(broken)
    with cam.stream() as s:
        request(0, 2)
        with pytest.raises(ValueError, match="broken on purpose"):
            s.frame()
        assert len(calls) == 1
        assert s.frame().sequence is not None  # the stream goes on
    assert not cam._native.has_callback


def test_camera_calls_inside_the_function_are_refused(cam):
    errors = []

    def call_back(view):
        for call in (lambda: cam.serial("S?"), lambda: cam._native.snap(1.0), lambda: cam._native.close(1.0)):
            try:
                call()
            except vxcamera.Error as error:
                errors.append(str(error))

    cam.on_frame(call_back)
    with cam.stream():
        request(0, 1)
    assert len(errors) == 3 and all("inside the on_frame function" in e for e in errors)


def test_on_frame_decorates_and_none_removes(cam):
    @cam.on_frame
    def count(view):
        count.calls += 1

    count.calls = 0
    with cam.stream():
        request(0, 2)
        cam.on_frame(None)
        request(0, 2)
    assert count.calls == 2
    with pytest.raises(TypeError):
        cam.on_frame(42)


def close_refusal(cam):
    try:
        cam.close(hold_timeout=0.05)
    except vxcamera.Error as error:
        return str(error)
    return "closed"


def wait_for(condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "condition not met in time"
        time.sleep(0.001)
