"""A camera's life: open and close, geometry, serial line, failures with the module's reason."""

import logging

import pytest

import vxcamera
from vxcamera import simulator

from conftest import request


def test_open_camera_reports_the_board_geometry(module):
    simulator.configure("width=40 height=10 bits=12")
    with module.open(board=1, name="side") as cam:
        assert (cam.width, cam.height, cam.bits) == (40, 10, 12)
        assert cam.opened and not cam.started
    assert not cam.opened


def test_open_of_a_missing_board_raises_the_module_reason_and_logs_it(module, caplog):
    with caplog.at_level(logging.WARNING, logger="vxcamera.module"):
        with pytest.raises(vxcamera.Error, match=r'board 9\).*BiBrdOpen failed for camera  "cam9"'):
            module.open(board=9, name="cam9")
    assert any("BiBrdOpen failed" in r.getMessage() and r.levelno == logging.WARNING for r in caplog.records)


def test_driver_refusing_the_start_raises_the_module_reason(module):
    simulator.configure("fail=BiCirControl:0x20:always")
    with module.open() as cam, pytest.raises(vxcamera.Error, match="start: camera cam0 .* failed to start: .+"):
        cam.stream()
    assert not cam.started


@pytest.mark.parametrize("arguments, message", [
    (dict(trigger_mode=7), "trigger_mode 7"),
    (dict(bytes_per_pixel=5), "bytes_per_pixel 5"),
])
def test_bad_arguments_are_refused_before_the_module_sees_them(module, arguments, message):
    with pytest.raises(ValueError, match=message):
        module.open(**arguments)


def test_serial_texts_get_the_camera_reply(cam):
    assert cam.serial("S=2") == ("OK\r", 0)
    assert cam.serial("S?\r") == ("2\r", 0)
    assert cam.serial(b"hello") == ("ER\r", 0)
    assert simulator.counters(0)["outstanding"] == 0


def test_serial_text_too_long_or_with_nul_is_refused(cam):
    with pytest.raises(vxcamera.Error, match="at most 259"):
        cam.serial("X" * 300)
    with pytest.raises(vxcamera.Error, match="NUL"):
        cam.serial("A\0B")


def test_serial_line_failure_raises_with_status(cam):
    simulator.configure("fail=clSerialWrite:-3:1")
    with pytest.raises(vxcamera.Error, match="status"):
        cam.serial("S?")


def test_closed_camera_refuses_calls(cam):
    cam.close()
    cam.close()  # a second close does nothing
    with pytest.raises(vxcamera.Error, match="not open"):
        cam.serial("S?")
    with pytest.raises(vxcamera.Error, match="not open"):
        cam.stream()


def test_version_line_of_each_open_reaches_logging_as_info(module, caplog):
    with caplog.at_level(logging.INFO, logger="vxcamera.module"):
        module.open().close()
    levels = {r.levelno for r in caplog.records if "CAM110_VERSION" in r.getMessage()}
    assert levels == {logging.INFO}
    assert not [r for r in caplog.records if r.levelno >= logging.WARNING]


def test_bad_test_frame_is_mended_by_the_module_reconnect_on_the_package_thread(module, caplog):
    # The reconnect is a queued call to the thread that created the camera: it
    # runs only where an event loop does.
    simulator.configure("offset=1 fps=200")
    with caplog.at_level(logging.WARNING, logger="vxcamera.module"):
        with module.open(test_mode=True) as cam, cam.stream() as s:
            frame = s.frame(timeout=30.0)
    assert frame.sequence is not None  # a normal, stamped frame: the test pattern passed on the second try
    texts = [r.getMessage() for r in caplog.records]
    assert any("image is offset." in t for t in texts)
    assert any("went wrong. will reconnect again." in t for t in texts)


def test_module_debug_lines_arrive_when_the_logger_wants_them(module, caplog):
    with caplog.at_level(logging.DEBUG, logger="vxcamera.module"):
        with module.open() as cam, cam.stream() as s:
            request(0, 2)
            s.frame()
            s.frame()
    assert sum("got frame." in r.getMessage() for r in caplog.records if r.levelno == logging.DEBUG) >= 2


def test_snap_takes_one_frame_from_a_stopped_camera_and_stops_it_again(cam):
    simulator.request_frames(0, 1)  # goes out once the snap has started the camera
    frame = cam.snap(timeout=30.0)
    assert frame.shape == (8, 32) and frame.sequence is not None
    assert cam.opened and not cam.started


def test_snap_the_module_refuses_raises(module):
    # Trigger mode 3 with the frame limit at 0: the contract's snap check says no.
    with module.open(trigger_mode=3) as cam, pytest.raises(vxcamera.Error, match="refused a snap"):
        cam.snap()
    assert not cam.started
