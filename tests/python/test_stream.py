"""Streams: frames copied into the pool, in order, counted when the pool is full."""

import numpy
import pytest

import vxcamera
from vxcamera import simulator

from conftest import request


def test_frames_come_in_order_as_arrays_with_their_stamp(cam):
    with cam.stream(queue=8) as s:
        request(0, 5)
        frames = list(s.frames(count=5, timeout=5.0))
    assert [f.shape for f in frames] == [(8, 32)] * 5
    assert {f.dtype for f in frames} == {numpy.dtype(numpy.uint8)}
    sequences = [f.sequence for f in frames]
    assert sequences == list(range(sequences[0], sequences[0] + 5))
    assert all(f.stamp <= f.arrival for f in frames)
    assert (s.delivered, s.dropped, s.lost) == (5, 0, 0)
    # The pixels behind the 12-byte stamp are the simulated camera's gradient, different every frame.
    assert len({f.tobytes()[12:] for f in frames}) == 5
    assert isinstance(frames[0].mean(), float)


def test_deeper_samples_give_uint16_frames(module):
    simulator.configure("bits=12")
    with module.open() as cam, cam.stream() as s:
        request(0, 1)
        frame = s.frame(timeout=5.0)
    assert frame.dtype == numpy.uint16 and frame.shape == (8, 32)
    assert frame[0, 8:].max() < 4096


def test_full_pool_drops_and_counts_and_frames_held_count_against_it(cam):
    with cam.stream(queue=2) as s:
        request(0, 5)
        assert (s.delivered, s.dropped) == (2, 3)
        kept = [s.frame(), s.frame()]
        request(0, 1)  # both slots still shown by arrays
        assert s.dropped == 4
        del kept
        request(0, 1)
        assert s.frame().sequence is not None
        assert (s.delivered, s.dropped) == (3, 4)


def test_frames_stay_valid_after_the_stream_and_the_camera_are_gone(module):
    with module.open() as cam:
        with cam.stream() as s:
            request(0, 1)
            frame = s.frame()
            copy = frame.copy()
    assert not cam.started and not cam.opened
    numpy.testing.assert_array_equal(frame, copy)


def test_no_frame_within_the_timeout_raises(cam):
    with cam.stream() as s, pytest.raises(vxcamera.TimeoutError, match="within 0.05 s"):
        s.frame(timeout=0.05)


def test_unstamped_frames_have_no_sequence_and_lost_is_not_measured(cam):
    cam.serial("S=2")  # the test pattern: byte i is i mod 256, no stamp
    with cam.stream() as s:
        request(0, 2)
        frames = [s.frame(), s.frame()]
    assert [(f.sequence, f.stamp) for f in frames] == [(None, None)] * 2
    assert list(frames[0][0, :6]) == [0, 1, 2, 3, 4, 5]
    assert s.lost is None and s.delivered == 2


def test_a_second_stream_and_a_snap_during_a_stream_are_refused(cam):
    with cam.stream():
        with pytest.raises(vxcamera.Error, match="already open"):
            cam.stream()
        with pytest.raises(vxcamera.Error, match="stream is open"):
            cam.snap()


def test_stream_starts_and_stops_the_camera(cam):
    with cam.stream():
        assert cam.started
    assert not cam.started and cam.opened
    with cam.stream() as s:  # and again
        request(0, 1)
        s.frame()


@pytest.mark.parametrize("queue", [0, -1, 1.5, True])
def test_bad_queue_is_refused(cam, queue):
    with pytest.raises(ValueError, match="queue"):
        cam.stream(queue=queue)
