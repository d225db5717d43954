"""vxcamera: Camera Link cameras through a vxCam camera module, frames as numpy arrays.

    import vxcamera
    with vxcamera.Module().open(board=0) as cam:
        with cam.stream(queue=8) as s:
            for frame in s.frames(count=100, timeout=1.0):
                print(frame.sequence, frame.mean())

The package drives any module of the camera contract (Camera_Create,
Camera_Delete, ICameraObject) through the contract alone. One private thread
owns every camera: it runs the Qt event loop the module needs on the thread
that created a camera (its reconnect after a bad test frame is a queued call
there) and makes every contract call, so Python's threads never wait for the
camera's lock while they hold the GIL. See docs/python.md.
"""

import atexit
import builtins
import collections
import os
import time
import weakref

from . import _vxcamera as _native
from . import _log
from ._frames import Frame, make_frame

__all__ = ["Module", "Camera", "Stream", "Frame", "FrameView", "Board", "Error", "TimeoutError"]
__version__ = _native.VERSION

Error = _native.Error
Error.__module__ = "vxcamera"
Error.__doc__ = "A failure of the camera, the module or the package; the message says why, in the module's words."


class TimeoutError(Error, builtins.TimeoutError):
    """No frame came within the time-out."""


FrameView = _native.FrameView
if hasattr(_native, "simulator"):
    simulator = _native.simulator

Board = collections.namedtuple("Board", "number width height bits frame_bytes problem")
Board.__doc__ = "A frame grabber board as the driver describes it; problem is '' when it answered."

# How long a call waits for a frame that an array from an on_frame view holds.
HOLD_TIMEOUT = 2.0
# A stream's wait for a frame is cut into slices this long, so Ctrl-C and the
# module's log lines get through while it waits.
_SLICE = 0.1

_open_cameras = weakref.WeakSet()


class Module:
    """A camera module, loaded once per process and kept.

    path: the module's file; None takes VXCAM_MODULE, then the module installed
    with this package, then the build tree's. sim: settings for the simulated
    driver (FGSIM_CONFIG's syntax, e.g. "width=64 height=48 fps=100"), applied
    before the module is loaded; ValueError when it refuses them, and Error on
    a build for the vendor's driver. A refused FGSIM_CONFIG is an Error here,
    as the driver would open no board.
    """

    def __init__(self, path=None, sim=None):
        _native.prepare_driver(sim or "")
        try:
            self._native = _native.Module(os.fspath(path) if path is not None else "")
        finally:
            _log.forward()

    @property
    def path(self):
        """The loaded module's absolute path."""
        return self._native.path

    @property
    def version(self):
        """The module's version line ("CAM110_VERSION:v2.0.1, ..."), None when it logs none."""
        return self._native.version or None

    def boards(self, board_type=0):
        """The boards of `board_type` present, as a list of Board."""
        try:
            return [Board(*b) for b in _native.boards(board_type)]
        finally:
            _log.forward()

    def open(self, board=0, name="cam0", test_mode=False, trigger_mode=1, bytes_per_pixel=1, board_type=0):
        """Creates and opens a camera; use it as a context manager to close it.
        bytes_per_pixel is the option record's (only the copying back-end reads
        it, as its line pitch); 0 takes it from the board's depth."""
        return Camera(self, board, name, test_mode, trigger_mode, bytes_per_pixel, board_type)

    def __repr__(self):
        return "<vxcamera.Module %s>" % self.path


class Camera:
    """An open camera. width, height and bits are the board's; opened and
    started say what the package asked for and the module confirmed."""

    def __init__(self, module, board, name, test_mode, trigger_mode, bytes_per_pixel, board_type):
        if trigger_mode not in (0, 1, 2, 3):
            raise ValueError("trigger_mode %r: 1 (M=1), 2 or 3 (M=0), or 0 (the camera keeps its mode)"
                             % (trigger_mode,))
        if bytes_per_pixel not in (0, 1, 2, 3, 4):
            raise ValueError("bytes_per_pixel %r: 1 to 4, or 0 for the board's depth" % (bytes_per_pixel,))
        self.module = module
        self.name = name
        self.board = board
        self._stream = None
        self._native = _native.Camera(module._native, board, board_type, name, bool(test_mode), trigger_mode,
                                      bytes_per_pixel)
        _log.follow_level()
        try:
            self._native.open()
        finally:
            _log.forward()
        _open_cameras.add(self)

    width = property(lambda self: self._native.width, doc="Frame width in pixels.")
    height = property(lambda self: self._native.height, doc="Frame height in pixels.")
    bits = property(lambda self: self._native.bits, doc="Bits per sample (uint8 frames up to 8, uint16 above).")
    opened = property(lambda self: self._native.opened)
    started = property(lambda self: self._native.started)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self, hold_timeout=HOLD_TIMEOUT):
        """Stops and closes the camera. A frame held by an array made from an
        on_frame view is waited for up to hold_timeout seconds, then Error."""
        if self._stream is not None:
            self._stream.close(hold_timeout)
        try:
            self._native.close(hold_timeout)
        finally:
            _log.forward()
        _open_cameras.discard(self)
        self._native.raise_callback_error()

    def stream(self, queue=8):
        """Starts the camera and copies each frame into a pool of `queue` frames
        until the stream is closed (use it as a context manager)."""
        if isinstance(queue, bool) or not isinstance(queue, int) or queue < 1:
            raise ValueError("queue %r: the number of frames the pool holds, at least 1" % (queue,))
        if self._stream is not None:
            raise Error("stream: a stream is already open on %s; close it first" % self.name)
        self._stream = Stream(self, queue)
        return self._stream

    def on_frame(self, fn):
        """Calls fn(view) for every frame while the camera runs, on the driver's
        thread, with the frame in place (a FrameView: numpy.asarray(view) reads
        it without a copy). The view is valid during the call only; an array
        from it still alive afterwards holds the frame (the driver waits for
        its release). None removes the function. Returns fn, so it decorates."""
        self._native.set_callback(fn)
        return fn

    def snap(self, timeout=1.0):
        """One frame (a Frame, copied). A stopped camera is started for it and
        stopped again. Error when the module refuses the snap."""
        if self._stream is not None:
            raise Error("snap: a stream is open on %s; take its frames instead" % self.name)
        with self.stream(queue=1) as s:
            if not self._native.snap(HOLD_TIMEOUT):
                _log.forward()
                raise Error("snap: the module refused a snap on %s (ISnapCamera answered 0)" % self.name)
            return s.frame(timeout)

    def serial(self, text):
        """Sends text to the camera's serial line (a carriage return is added
        when it has none) and returns (reply, status); the module reads at most
        4 bytes of a reply. Error when the line fails."""
        if isinstance(text, bytes):
            text = text.decode("latin-1")
        if not text.endswith("\r"):
            text += "\r"
        try:
            return self._native.serial(text, HOLD_TIMEOUT)
        finally:
            _log.forward()

    def __repr__(self):
        state = "started" if self.started else "open" if self.opened else "closed"
        return "<vxcamera.Camera %s board %d, %dx%d %d-bit, %s>" % (
            self.name, self.board, self.width, self.height, self.bits, state)


class Stream:
    """Frames copied into a bounded pool. delivered counts the frames copied,
    dropped those that found the pool full (the frames you still hold count
    against it), lost those missing by the camera's sequence numbers (None
    when the frames carry none)."""

    def __init__(self, camera, queue):
        self.camera = camera
        self.queue = queue
        self._native = _native.Stream(camera._native, queue)
        _log.follow_level()
        try:
            camera._native.start(HOLD_TIMEOUT)
        except BaseException:
            self._native.close()
            camera._stream = None
            raise
        finally:
            _log.forward()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def frame(self, timeout=1.0):
        """The next frame, waiting up to timeout seconds; TimeoutError when none came."""
        if self._native is None:
            raise Error("frame: the stream is closed")
        deadline = time.monotonic() + timeout
        while True:
            got = self._native.take(min(_SLICE, max(0.0, deadline - time.monotonic())))
            _log.forward()
            self.camera._native.raise_callback_error()
            if got is not None:
                return make_frame(*got)
            if time.monotonic() >= deadline:
                raise TimeoutError("no frame from %s within %g s" % (self.camera.name, timeout))

    def frames(self, count=None, timeout=1.0):
        """Yields count frames (None: until the stream is closed or Ctrl-C),
        each waited for up to timeout seconds."""
        taken = 0
        while count is None or taken < count:
            yield self.frame(timeout)
            taken += 1

    delivered = property(lambda self: self._counts()[0], doc="Frames copied into the pool.")
    dropped = property(lambda self: self._counts()[1], doc="Frames that found the pool full.")
    lost = property(lambda self: self._counts()[2], doc="Frames missing by sequence number (None: not measured).")

    def _counts(self):
        if self._native is None:
            return self._final
        return self._native.counts()

    def close(self, hold_timeout=HOLD_TIMEOUT):
        """Stops the camera; the frames already taken stay valid."""
        if self._native is None:
            return
        try:
            self.camera._native.stop(hold_timeout)
        finally:
            _log.forward()
        self._final = self._native.counts()
        self._native.close()
        self._native = None
        self.camera._stream = None
        self.camera._native.raise_callback_error()


@atexit.register
def _shutdown():
    # Before the interpreter goes: no frame may call into Python afterwards.
    for camera in list(_open_cameras):
        try:
            camera.close()
        except Exception as error:  # a frame still held: the camera stays, the process ends anyway
            _log.logger.error("vxcamera: %s left open at exit: %s", camera.name, error)
    _log.forward()
    _native.shutdown()
