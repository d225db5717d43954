"""The frames a stream gives: numpy arrays that say where they came from."""

import numpy


class Frame(numpy.ndarray):
    """A frame copied out of the driver: a 2-D uint8 or uint16 array of shape
    (height, width), owned by the package's pool until it is no longer used.

    sequence  the camera's frame number (None when the frame carries no stamp)
    stamp     when the camera produced it, seconds on time.monotonic()'s clock (None: no stamp)
    arrival   when it reached the package, seconds on the same clock
    """

    sequence = None
    stamp = None
    arrival = None

    def __array_finalize__(self, obj):
        if obj is not None:
            self.sequence = getattr(obj, "sequence", None)
            self.stamp = getattr(obj, "stamp", None)
            self.arrival = getattr(obj, "arrival", None)

    def __array_wrap__(self, array, context=None):
        # A reduction (frame.mean(), frame.max()) gives a plain number, not a 0-d Frame.
        result = super().__array_wrap__(array, context)
        return result[()] if result.ndim == 0 else result


def make_frame(array, sequence, stamp, arrival):
    frame = array.view(Frame)
    frame.sequence = sequence
    frame.stamp = stamp
    frame.arrival = arrival
    return frame


Frame.__module__ = "vxcamera"
