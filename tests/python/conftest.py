"""Fixtures of the vxcamera suite: the built module, and the simulated driver
reset before every test and paced by hand, so a test asks for each frame."""

import os

import pytest

import vxcamera
from vxcamera import simulator

# Small frames keep the sanitizer builds quick.
SMALL = "width=32 height=8 fps=manual"


def request(board, count):
    """Asks the simulated board for `count` frames and waits until they were
    delivered (their callbacks returned) or lost."""
    simulator.request_frames(board, count)
    assert simulator.wait_frames(board, 30.0), "the simulated board did not deliver its frames"


@pytest.fixture
def sim():
    simulator.reset()
    simulator.set_journal(False)
    simulator.configure(SMALL)
    yield simulator
    simulator.reset()


@pytest.fixture
def module(sim):
    return vxcamera.Module(os.environ.get("VXCAM_TEST_MODULE") or None)


@pytest.fixture
def cam(module):
    with module.open(board=0) as camera:
        yield camera
