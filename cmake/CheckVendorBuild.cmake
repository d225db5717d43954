# The way to a real frame grabber, proven without one: lays fgsim out as a
# vendor SDK folder under other names, configures a second build of this
# source tree with VXCAM_PLATFORM=vendor against it, and runs a grab through
# the module that build made, with the first build's vxcam. The test suite runs it:
#   cmake -DSOURCE_DIR=.. -DWORK_DIR=.. -DFGSIM_LIBRARY=.. -DVXCAM=.. [-DGENERATOR=..]
#         [-DCXX_COMPILER=..] [-DQT5_DIR=..] [-DTOOLCHAIN_FILE=.. -DPREFIX_PATH=a|b -DEMULATOR=..]
#         -P cmake/CheckVendorBuild.cmake
# FGSIM_LIBRARY is the file a program links (libfgsim.so, or on Windows the
# import library libfgsim.dll.a). Its copies keep naming fgsim's own file
# inside (its soname, or the DLL its import library names), so the vendor
# module finds at run time the one driver vxcam has loaded, as a real host
# and module share the one vendor driver.
cmake_minimum_required(VERSION 3.16)
foreach(_required SOURCE_DIR WORK_DIR FGSIM_LIBRARY VXCAM)
  if(NOT ${_required})
    message(FATAL_ERROR "check-vendor: -D${_required}=... is required")
  endif()
endforeach()

set(CHECK_NAME check-vendor)
include(${CMAKE_CURRENT_LIST_DIR}/CheckRun.cmake)

# The SDK: headers and libraries under names that are neither fgsim's nor the
# Find module's defaults, in folders the Find module must look into.
set(_sdk "${WORK_DIR}/sdk")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${_sdk}/inc" "${_sdk}/lib64")
set(_headers biapi.h:simbi.h ciapi.h:simci.h clserial.h:simserial.h)
foreach(_pair IN LISTS _headers)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  configure_file("${SOURCE_DIR}/src/fgsim/include/bfsdk/${_from}" "${_sdk}/inc/${_to}" COPYONLY)
endforeach()
get_filename_component(_name "${FGSIM_LIBRARY}" NAME)
string(REGEX REPLACE "^libfgsim" "" _suffix "${_name}")  # .so, .dll.a
foreach(_library simbi simci simserial)
  configure_file("${FGSIM_LIBRARY}" "${_sdk}/lib64/lib${_library}${_suffix}" COPYONLY)
endforeach()

set(_build "${WORK_DIR}/build")
string(REPLACE "|" ";" _prefixes "${PREFIX_PATH}")
file(WRITE "${WORK_DIR}/cache.cmake" "set(CMAKE_PREFIX_PATH \"${_prefixes}\" CACHE STRING \"\")\n")
set(_configure -C "${WORK_DIR}/cache.cmake" -S "${SOURCE_DIR}" -B "${_build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DVXCAM_PLATFORM=vendor "-DVXCAM_SDK_ROOT=${_sdk}"
  -DBITFLOW_BI_HEADER=simbi.h -DBITFLOW_CI_HEADER=simci.h -DBITFLOW_SERIAL_HEADER=simserial.h
  -DBITFLOW_BI_NAMES=simbi -DBITFLOW_CI_NAMES=simci -DBITFLOW_SERIAL_NAMES=simserial)
if(GENERATOR)
  list(APPEND _configure -G "${GENERATOR}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND _configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
elseif(CXX_COMPILER)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(QT5_DIR)
  list(APPEND _configure "-DQt5_DIR=${QT5_DIR}")
endif()
run("configure the vendor build" ${CMAKE_COMMAND} ${_configure})
if(NOT LAST_OUTPUT MATCHES "the vendor's SDK \\(([^)]*)\\)")
  message(FATAL_ERROR "check-vendor: the vendor build did not find the SDK:\n${LAST_OUTPUT}")
endif()
foreach(_library simbi simci simserial)
  string(FIND "${CMAKE_MATCH_1}" "${_sdk}/lib64/lib${_library}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "check-vendor: lib${_library} not among the SDK libraries found: ${CMAKE_MATCH_1}")
  endif()
endforeach()
run("build the vendor module" ${CMAKE_COMMAND} --build "${_build}")

# fgsim is neither built there nor linked by name: the module links the SDK's files.
file(GLOB_RECURSE _fgsim_files "${_build}/bin/*fgsim*" "${_build}/lib/*fgsim*")
if(_fgsim_files)
  message(FATAL_ERROR "check-vendor: the vendor build made fgsim: ${_fgsim_files}")
endif()
file(GLOB _modules "${_build}/lib/vxCam_110d.*")
list(FILTER _modules INCLUDE REGEX "\\.(so|dll)$")
if(NOT _modules)
  message(FATAL_ERROR "check-vendor: the vendor build made no module in ${_build}/lib")
endif()

run("vxcam grab through the vendor module" ${EMULATOR} "${VXCAM}" grab --module "${_modules}"
  --sim "width=64 height=48 fps=200" --frames 20)
if(NOT LAST_OUTPUT MATCHES "frames delivered +20 ")
  message(FATAL_ERROR "check-vendor: the grab through the vendor module said:\n${LAST_OUTPUT}")
endif()
message(STATUS "check-vendor: the module built for the SDK in ${_sdk} delivered 20 frames")
