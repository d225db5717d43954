# Builds the packages of a build tree and checks them as Debian and a user see them:
# - every .deb has /usr/share/doc/<package>/copyright, changelog.gz and
#   changelog.Debian.gz, and lintian (where installed) finds no error in it;
#   its warnings are printed;
# - the module and libfgsim are in vxcamera, the headers (fgsim's under
#   include/vxcamera/sim/) and the CMake package in vxcamera-dev, the tools,
#   their man pages (gzipped), the completion and vxview's desktop entry and
#   icon in vxcamera-tools;
# - under /usr no file has a RUNPATH and none is unstripped;
# - the example host builds against vxcamera and vxcamera-dev alone, unpacked
#   into a scratch root as dpkg would lay them down (dpkg-deb -x);
# - with vxcamera-tools on top, vxcam loads the root's module, the root's lib
#   folder standing for the system's;
# - the .tar.gz, unpacked anywhere, runs vxcam with nothing on the search path.
# The test suite runs it:
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<dir> [-DWITH_VXVIEW=1] [-DSANITIZE=..] [-DGENERATOR=..]
#         [-DCXX_COMPILER=..] -P tests/check-package.cmake
# A sanitized build is not what is shipped: lintian judges the others only.
cmake_minimum_required(VERSION 3.16)
foreach(_required BUILD_DIR WORK_DIR)
  if(NOT ${_required})
    message(FATAL_ERROR "check-package: -D${_required}=... is required")
  endif()
endforeach()
get_filename_component(_examples "${CMAKE_CURRENT_LIST_DIR}/../examples" ABSOLUTE)

set(CHECK_NAME check-package)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckRun.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/check-package-debs.cmake)

find_program(_dpkg_deb dpkg-deb)
if(NOT _dpkg_deb)
  message("check-package: no dpkg-deb here; skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cpack" ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
file(GLOB _debs "${WORK_DIR}/*.deb")
file(GLOB _tgz "${WORK_DIR}/vxcamera-*.tar.gz")
if(NOT _tgz)
  message(FATAL_ERROR "check-package: cpack made no .tar.gz in ${WORK_DIR}")
endif()
foreach(_name vxcamera vxcamera-dev vxcamera-tools)
  file(GLOB _deb_${_name} "${WORK_DIR}/${_name}_*.deb")
  if(NOT _deb_${_name})
    message(FATAL_ERROR "check-package: cpack made no ${_name}_*.deb in ${WORK_DIR}:\n${_debs}")
  endif()
endforeach()

foreach(_deb IN LISTS _debs)
  check_deb_docs("${_deb}")
endforeach()
check_deb_holds("${_deb_vxcamera}" usr/lib/vxcamera/vxCam_110d.so usr/lib/libfgsim.so.2)
check_deb_holds("${_deb_vxcamera-dev}" usr/include/vxcamera/moduleloader.h usr/include/vxcamera/sim/bfsdk/biapi.h
  usr/include/vxcamera/sim/fgsim/control.h usr/lib/libfgsim.so usr/lib/cmake/vxcamera/vxcameraConfig.cmake)
check_deb_lacks("${_deb_vxcamera-dev}" usr/include/bfsdk/ usr/include/fgsim/)
check_deb_holds("${_deb_vxcamera-tools}" usr/bin/vxcam usr/share/man/man1/vxcam.1.gz
  usr/share/bash-completion/completions/vxcam)
check_deb_lacks("${_deb_vxcamera-tools}" usr/share/man/man1/vxcam.1)
check_deb_depends("${_deb_vxcamera-dev}" "vxcamera \\(= " "qtbase5-dev")
check_deb_depends("${_deb_vxcamera-tools}" "vxcamera \\(= " "libqt5core5a" "libqt5gui5")
if(WITH_VXVIEW)
  check_deb_holds("${_deb_vxcamera-tools}" usr/bin/vxview usr/share/man/man1/vxview.1.gz
    usr/share/applications/vxview.desktop usr/share/icons/hicolor/scalable/apps/vxview.svg)
  check_deb_lacks("${_deb_vxcamera-tools}" usr/share/man/man1/vxview.1)
  check_deb_depends("${_deb_vxcamera-tools}" "libqt5widgets5")
endif()

# The module's package and the development files alone: a host project builds.
set(_root "${WORK_DIR}/root")
run("dpkg-deb -x vxcamera" ${_dpkg_deb} -x "${_deb_vxcamera}" "${_root}")
run("dpkg-deb -x vxcamera-dev" ${_dpkg_deb} -x "${_deb_vxcamera-dev}" "${_root}")
set(_configure -S "${_examples}" -B "${WORK_DIR}/examples" "-DCMAKE_PREFIX_PATH=${_root}/usr")
if(GENERATOR)
  list(APPEND _configure -G "${GENERATOR}")
endif()
if(CXX_COMPILER)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(SANITIZE)
  list(APPEND _configure "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
endif()
run("configure the examples against the unpacked vxcamera-dev" ${CMAKE_COMMAND} ${_configure})
run("build the examples against the unpacked vxcamera-dev" ${CMAKE_COMMAND} --build "${WORK_DIR}/examples")

foreach(_deb IN LISTS _debs)
  run("dpkg-deb -x" ${_dpkg_deb} -x "${_deb}" "${_root}")
endforeach()
check_no_runpath_and_stripped("${_root}")
run("gzip -dc vxcam.1.gz" gzip -dc "${_root}/usr/share/man/man1/vxcam.1.gz")
if(NOT LAST_OUTPUT MATCHES "record" OR NOT LAST_OUTPUT MATCHES "\\.SS convert")
  message(FATAL_ERROR "check-package: the man page lacks the commands' options")
endif()
if(WITH_VXVIEW)
  run("gzip -dc vxview.1.gz" gzip -dc "${_root}/usr/share/man/man1/vxview.1.gz")
  if(NOT LAST_OUTPUT MATCHES "screenshot" OR NOT LAST_OUTPUT MATCHES "vxview.ini")
    message(FATAL_ERROR "check-package: vxview's man page lacks its options or files")
  endif()
endif()
run("vxcam info from the unpacked .debs" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE --unset=FGSIM_CONFIG
  "LD_LIBRARY_PATH=${_root}/usr/lib" "${_root}/usr/bin/vxcam" info)
if(NOT LAST_OUTPUT MATCHES "module +${_root}/usr/lib/vxcamera/vxCam_110d.so")
  message(FATAL_ERROR "check-package: vxcam from the .deb did not load the module beside it:\n${LAST_OUTPUT}")
endif()

# The .tar.gz keeps its RUNPATHs: unpacked anywhere, vxcam finds libfgsim and the module.
file(MAKE_DIRECTORY "${WORK_DIR}/tgz")
run("tar xzf" ${CMAKE_COMMAND} -E chdir "${WORK_DIR}/tgz" ${CMAKE_COMMAND} -E tar xzf "${_tgz}")
file(GLOB _top LIST_DIRECTORIES true "${WORK_DIR}/tgz/*")
run("vxcam info from the unpacked .tar.gz" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE --unset=FGSIM_CONFIG
  --unset=LD_LIBRARY_PATH "${_top}/bin/vxcam" info)
if(NOT LAST_OUTPUT MATCHES "module +${_top}/lib/vxcamera/vxCam_110d.so")
  message(FATAL_ERROR "check-package: vxcam from the .tar.gz did not load the module beside it:\n${LAST_OUTPUT}")
endif()

if(SANITIZE)
  message(STATUS "check-package: a sanitized build; lintian left out")
else()
  check_lintian("${_debs}")
endif()
message(STATUS "check-package: the .debs unpack, build a host and run; the .tar.gz runs where it is unpacked")
