"""Another module of the contract: the copying back-end, whose frames come on
the thread that created the camera (the package's own) through a queued call."""

import os

import numpy
import pytest

import vxcamera
from vxcamera import simulator

from conftest import request

PLUGIN = os.environ.get("VXCAM_TEST_COPY_PLUGIN")
pytestmark = pytest.mark.skipif(not PLUGIN, reason="the copy plug-in is not built")


@pytest.fixture
def copy_cam(sim):
    with vxcamera.Module(PLUGIN).open(board=0, bytes_per_pixel=0) as cam:
        yield cam


def test_stream_and_views_from_the_copying_back_end(copy_cam):
    seen = []
    copy_cam.on_frame(lambda view: seen.append(bytes(view)))
    frames = []
    with copy_cam.stream() as s:
        for _ in range(3):  # one at a time: the board has a single buffer on this path
            request(0, 1)
            frames.append(s.frame(timeout=30.0))
    assert [f.tobytes() for f in frames] == seen
    assert len({f.sequence for f in frames}) == 3


def test_snap_triggers_one_frame_of_the_copying_back_end(copy_cam):
    simulator.request_frames(0, 1)  # goes out once the snap has started the camera
    frame = copy_cam.snap(timeout=30.0)
    assert isinstance(frame, numpy.ndarray) and frame.shape == (8, 32)


def test_calls_from_python_while_the_package_thread_is_busy_with_frames(copy_cam):
    # The package's thread is awake handing frames over when each call reaches
    # it, so the call and its result travel without the thread's wake-up.
    with copy_cam.stream() as s:
        simulator.request_frames(0, 400)
        for _ in range(200):
            assert copy_cam.serial("ping\r")[1] == 0
        assert simulator.wait_frames(0, 30.0)
        s.frame(timeout=30.0)
