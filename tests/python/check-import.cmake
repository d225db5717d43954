# `import vxcamera` as a user does it, then three frames from the simulated
# camera, with the module found by default (VXCAM_MODULE unset):
#   -DPYTHON=... -DPACKAGE_DIR=<folder holding vxcamera/> -DEXPECT_MODULE_UNDER=<folder>
#   -DPYTHON_PRELOAD=, -DPYTHON_LSAN=, -DASAN_APPEND= (the sanitizer's runtime,
#   its leak suppressions and options for python3 alone, not for cmake)
# With -DINSTALL_FROM=<build> the build is first installed into a fresh prefix
# (PACKAGE_DIR and EXPECT_MODULE_UNDER then relative to it), which is then
# moved, as a prefix may be.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckRun.cmake)
set(CHECK_NAME check-import)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(INSTALL_FROM)
  set(_root ${WORK_DIR}/prefix)
  run("cmake --install ${INSTALL_FROM}" ${CMAKE_COMMAND} --install ${INSTALL_FROM} --prefix ${_root})
  file(RENAME ${_root} ${WORK_DIR}/moved)
  set(PACKAGE_DIR ${WORK_DIR}/moved/${PACKAGE_DIR})
  set(EXPECT_MODULE_UNDER ${WORK_DIR}/moved)
endif()
set(PYTHON_ENV "")
if(PYTHON_PRELOAD)
  list(APPEND PYTHON_ENV "LD_PRELOAD=${PYTHON_PRELOAD}")
endif()
if(PYTHON_LSAN)
  list(APPEND PYTHON_ENV "LSAN_OPTIONS=${PYTHON_LSAN}")
endif()
if(ASAN_APPEND)
  list(APPEND PYTHON_ENV "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:${ASAN_APPEND}")
endif()
set(_script [=[
import vxcamera
module = vxcamera.Module()
with module.open() as cam, cam.stream() as s:
    frames = list(s.frames(count=3, timeout=10.0))
print(module.path)
print(len(frames), frames[0].shape, vxcamera.__file__)
]=])
run("python3 -c 'import vxcamera ...'" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE "PYTHONPATH=${PACKAGE_DIR}"
  "FGSIM_CONFIG=width=32 height=8 fps=200" ${PYTHON_ENV} ${PYTHON} -c "${_script}")
string(REPLACE "\n" ";" _lines "${LAST_OUTPUT}")
list(GET _lines 0 _module)
list(GET _lines 1 _frames)
string(FIND "${_module}" "${EXPECT_MODULE_UNDER}/" _at)
if(NOT _at EQUAL 0)
  message(FATAL_ERROR "the module loaded was ${_module}, not one under ${EXPECT_MODULE_UNDER}")
endif()
string(FIND "${_frames}" "${PACKAGE_DIR}/vxcamera/" _at)
if(NOT _frames MATCHES "^3 \\(8, 32\\) " OR _at EQUAL -1)
  message(FATAL_ERROR "unexpected frames or package: ${_frames}")
endif()
message(STATUS "import vxcamera from ${PACKAGE_DIR}: module ${_module}; ${_frames}")
