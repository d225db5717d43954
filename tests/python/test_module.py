"""Loading a module: where it is found, what it says of itself, what fails."""

import os
import subprocess
import sys

import pytest

import vxcamera

VERSION = "CAM110_VERSION:v2.0.1, CAM110_BUILD_DATE:2018-1-1, BITFLOW_API:BitflowBi, BITFLOW_SDK:G6"


def test_default_module_is_found_and_names_itself(module):
    assert os.path.isfile(module.path)
    assert module.version == VERSION


def test_module_named_by_path_or_environment_is_the_one_loaded(module, monkeypatch):
    assert vxcamera.Module(module.path).path == module.path
    # VXCAM_MODULE is read when no path is given; a file that is not there is an error, not a reason to look on.
    script = "import vxcamera\ntry:\n    vxcamera.Module()\nexcept vxcamera.Error as e:\n    print(e)\n"
    env = dict(os.environ, VXCAM_MODULE="/nonexistent/vxCam_110d.so")
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert "VXCAM_MODULE" in out.stdout and "/nonexistent/vxCam_110d.so does not exist" in out.stdout


@pytest.mark.parametrize("make, reason", [
    (lambda tmp: tmp / "missing.so", "does not exist"),
    (lambda tmp: (tmp / "empty.so").write_bytes(b"") or tmp / "empty.so", "cannot load camera module"),
])
def test_a_file_that_is_no_module_raises_with_the_loader_reason(sim, tmp_path, make, reason):
    with pytest.raises(vxcamera.Error, match=reason):
        vxcamera.Module(make(tmp_path))


def test_boards_are_described_by_the_driver(sim):
    boards = vxcamera.Module(sim="boards=2 width=40 height=10 bits=12").boards()
    assert boards == [vxcamera.Board(0, 40, 10, 12, 800, ""), vxcamera.Board(1, 40, 10, 12, 800, "")]


def test_bad_simulator_settings_are_refused_with_the_driver_reason(sim):
    with pytest.raises(ValueError, match="widht"):
        vxcamera.Module(sim="widht=64")
