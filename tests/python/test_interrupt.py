"""Ctrl-C while a stream waits for frames stops the stream and the camera."""

import os
import subprocess
import sys

SCRIPT = r"""
import os, signal, threading, vxcamera
from vxcamera import simulator
simulator.configure("width=32 height=8 fps=manual")
taken = threading.Event()

def interrupt():
    taken.wait()
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
with vxcamera.Module().open() as cam:
    try:
        with cam.stream() as s:
            simulator.request_frames(0, 1)
            for frame in s.frames(timeout=600.0):  # no second frame is asked for: only Ctrl-C ends this
                taken.set()
    except KeyboardInterrupt:
        print("interrupted; started", cam.started, "opened", cam.opened, "delivered", s.delivered)
print("closed; opened", cam.opened)
"""


def test_ctrl_c_stops_a_waiting_stream():
    out = subprocess.run([sys.executable, "-c", SCRIPT], env=dict(os.environ), capture_output=True, text=True,
                         timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["interrupted; started False opened True delivered 1", "closed; opened False"]
