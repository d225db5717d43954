"""The module's Qt log lines, handed to the logger "vxcamera.module".

The native side queues every line the module logs, on whatever thread it logs
it; the package hands the queue to logging on the thread that makes its next
call, at every frame and every tenth of a second while a stream waits."""

import logging

from . import _vxcamera as _native

logger = logging.getLogger("vxcamera.module")


def forward():
    for level, text in _native.log_take():
        logger.log(level, text)


def follow_level():
    """The module formats its debug lines (one a frame) only when they are wanted."""
    _native.log_set_debug(logger.isEnabledFor(logging.DEBUG))
