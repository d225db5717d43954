# Installs a build tree into a fresh prefix, builds this folder against it as a
# host project would, and runs what it built. The test suite runs it:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<prefix> -DWORK_DIR=<dir> [-DGENERATOR=..]
#         [-DCXX_COMPILER=..] [-DBUILD_TYPE=..] [-DSANITIZE=address,undefined]
#         [-DQT5_DIR=..] [-DTOOLCHAIN_FILE=.. -DPREFIX_PATH=a|b -DEMULATOR=.. -DEXE_SUFFIX=.exe]
#         -P examples/check-install.cmake
# A cross-build (Windows on Linux) gives its toolchain file, the prefixes its
# dependencies came from ('|' between them), the emulator that runs what it
# built and the suffix of its programs; the installed bin folder, where the
# DLLs are, goes on the search path of a host outside it.
cmake_minimum_required(VERSION 3.16)
foreach(_required BUILD_DIR PREFIX WORK_DIR)
  if(NOT ${_required})
    message(FATAL_ERROR "check-install: -D${_required}=... is required")
  endif()
endforeach()
get_filename_component(_examples "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)

set(CHECK_NAME check-install)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckRun.cmake)

file(REMOVE_RECURSE "${PREFIX}" "${WORK_DIR}")
run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
# fgsim's headers live in include/vxcamera/sim: the generic folders are the vendor SDK's.
foreach(_generic include/bfsdk include/fgsim)
  if(EXISTS "${PREFIX}/${_generic}")
    message(FATAL_ERROR "check-install: the install made ${_generic}")
  endif()
endforeach()

# A list does not survive as one argument: it goes in through an initial cache.
string(REPLACE "|" ";" _prefixes "${PREFIX};${PREFIX_PATH}")
file(WRITE "${WORK_DIR}.cache.cmake" "set(CMAKE_PREFIX_PATH \"${_prefixes}\" CACHE STRING \"\")\n")
set(_configure -C "${WORK_DIR}.cache.cmake" -S "${_examples}" -B "${WORK_DIR}")
if(TOOLCHAIN_FILE)
  list(APPEND _configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
if(GENERATOR)
  list(APPEND _configure -G "${GENERATOR}")
endif()
if(CXX_COMPILER AND NOT TOOLCHAIN_FILE)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(BUILD_TYPE)
  list(APPEND _configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(QT5_DIR)
  list(APPEND _configure "-DQt5_DIR=${QT5_DIR}")
endif()
if(SANITIZE)
  # A sanitized module loads only into a host built with the same runtime.
  list(APPEND _configure "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
endif()
run("configure the examples" ${CMAKE_COMMAND} ${_configure})
run("build the examples" ${CMAKE_COMMAND} --build "${WORK_DIR}")

# Under an emulator (wine) the installed bin folder is where a Windows host's
# search path would lead: that is where the DLLs of fgsim, Qt and the runtime are.
set(_host_env "FGSIM_CONFIG=width=64 height=48 fps=200")
if(EMULATOR)
  list(APPEND _host_env "WINEPATH=Z:${PREFIX}/bin")
endif()

# The example finds the module, and the module finds fgsim, from the install alone.
run("minimal_host" ${CMAKE_COMMAND} -E env ${_host_env} --unset=VXCAM_MODULE ${EMULATOR}
  "${WORK_DIR}/minimal_host${EXE_SUFFIX}")
if(NOT LAST_OUTPUT MATCHES "minimal_host: ([0-9]+) frames of 64x48" OR CMAKE_MATCH_1 LESS 10)
  message(FATAL_ERROR "check-install: minimal_host said: ${LAST_OUTPUT}")
endif()
# fgsim's headers and library through the package's vxcamera::fgsim.
run("sim_boards" ${CMAKE_COMMAND} -E env ${_host_env} ${EMULATOR} "${WORK_DIR}/sim_boards${EXE_SUFFIX}")
if(NOT LAST_OUTPUT MATCHES "sim_boards: board 0: 64x48, 8 bits, opens")
  message(FATAL_ERROR "check-install: sim_boards said: ${LAST_OUTPUT}")
endif()
run("installed vxcam info" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE ${EMULATOR} "${PREFIX}/bin/vxcam${EXE_SUFFIX}" info)
if(NOT LAST_OUTPUT MATCHES "exports +Camera_Create, Camera_Delete")
  message(FATAL_ERROR "check-install: vxcam info said: ${LAST_OUTPUT}")
endif()
string(FIND "${LAST_OUTPUT}" "${PREFIX}/" _at)
if(_at LESS 0)
  message(FATAL_ERROR "check-install: the installed vxcam did not load the installed module:\n${LAST_OUTPUT}")
endif()

# The prefix moves as a whole: the host installed in it, the module, fgsim and
# vxcam find each other from the new place; a host outside it is pointed there
# with VXCAM_MODULE.
run("install the example host" ${CMAKE_COMMAND} --install "${WORK_DIR}" --prefix "${PREFIX}")
set(_moved "${PREFIX}-moved")
file(REMOVE_RECURSE "${_moved}")
file(RENAME "${PREFIX}" "${_moved}")
set(_env ${CMAKE_COMMAND} -E env "FGSIM_CONFIG=width=64 height=48 fps=200")
run("minimal_host in the moved prefix" ${_env} --unset=VXCAM_MODULE ${EMULATOR} "${_moved}/bin/minimal_host${EXE_SUFFIX}")
if(NOT LAST_OUTPUT MATCHES "minimal_host: ([0-9]+) frames of 64x48")
  message(FATAL_ERROR "check-install: minimal_host in the moved prefix said: ${LAST_OUTPUT}")
endif()
file(GLOB _module "${_moved}/lib*/vxcamera/vxCam_110d*")
set(_outside_env "VXCAM_MODULE=${_module}")
if(EMULATOR)
  list(APPEND _outside_env "WINEPATH=Z:${_moved}/bin")  # where a Windows host's PATH would lead
endif()
run("minimal_host outside, VXCAM_MODULE set" ${_env} ${_outside_env} ${EMULATOR} "${WORK_DIR}/minimal_host${EXE_SUFFIX}")
run("vxcam in the moved prefix" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE ${EMULATOR} "${_moved}/bin/vxcam${EXE_SUFFIX}" info)
string(FIND "${LAST_OUTPUT}" "${_moved}/" _at)
if(_at LESS 0)
  message(FATAL_ERROR "check-install: vxcam in the moved prefix did not load the module beside it:\n${LAST_OUTPUT}")
endif()
file(REMOVE_RECURSE "${_moved}")
message(STATUS "check-install: the example host built and ran against ${PREFIX}, and again after the prefix moved")
