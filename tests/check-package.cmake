# Builds the packages of a build tree, unpacks the .deb into a scratch root as
# dpkg would lay it down (dpkg-deb -x) and runs vxcam from there: it must load
# the module of the package, not the build tree's. The .tar.gz is checked to
# hold the same programs. The test suite runs it:
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<dir> [-DWITH_VXVIEW=1] -P tests/check-package.cmake
cmake_minimum_required(VERSION 3.16)
foreach(_required BUILD_DIR WORK_DIR)
  if(NOT ${_required})
    message(FATAL_ERROR "check-package: -D${_required}=... is required")
  endif()
endforeach()

set(CHECK_NAME check-package)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckRun.cmake)

find_program(_dpkg_deb dpkg-deb)
if(NOT _dpkg_deb)
  message("check-package: no dpkg-deb here; skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cpack" ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
file(GLOB _deb "${WORK_DIR}/vxcamera_*.deb")
file(GLOB _tgz "${WORK_DIR}/vxcamera-*.tar.gz")
if(NOT _deb OR NOT _tgz)
  message(FATAL_ERROR "check-package: cpack made no .deb or no .tar.gz in ${WORK_DIR}")
endif()

run("dpkg-deb -f" ${_dpkg_deb} -f "${_deb}" Package Depends)
if(NOT LAST_OUTPUT MATCHES "libqt5core5a" OR NOT LAST_OUTPUT MATCHES "libqt5gui5")
  message(FATAL_ERROR "check-package: the .deb does not depend on Debian's Qt 5:\n${LAST_OUTPUT}")
endif()

set(_root "${WORK_DIR}/root")
run("dpkg-deb -x" ${_dpkg_deb} -x "${_deb}" "${_root}")
foreach(_file usr/bin/vxcam usr/lib/vxcamera/vxCam_110d.so usr/include/vxcamera/moduleloader.h
    usr/lib/cmake/vxcamera/vxcameraConfig.cmake usr/share/bash-completion/completions/vxcam)
  if(NOT EXISTS "${_root}/${_file}")
    message(FATAL_ERROR "check-package: the .deb has no ${_file}")
  endif()
endforeach()
if(WITH_VXVIEW AND NOT EXISTS "${_root}/usr/bin/vxview")
  message(FATAL_ERROR "check-package: the .deb has no usr/bin/vxview")
endif()
if(WITH_VXVIEW)
  run("dpkg-deb -f Depends" ${_dpkg_deb} -f "${_deb}" Depends)
  if(NOT LAST_OUTPUT MATCHES "libqt5widgets5")
    message(FATAL_ERROR "check-package: the .deb holds vxview but does not depend on Qt 5 Widgets:\n${LAST_OUTPUT}")
  endif()
endif()
file(GLOB _man "${_root}/usr/share/man/man1/vxcam.1*")
if(_man)
  file(READ "${_man}" _page)
  if(NOT _page MATCHES "record" OR NOT _page MATCHES "\\.SS convert")
    message(FATAL_ERROR "check-package: the man page lacks the commands' options")
  endif()
endif()

run("vxcam info from the unpacked .deb" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE --unset=FGSIM_CONFIG
  "${_root}/usr/bin/vxcam" info)
if(NOT LAST_OUTPUT MATCHES "module +${_root}/usr/lib/vxcamera/vxCam_110d.so")
  message(FATAL_ERROR "check-package: vxcam from the .deb did not load the module beside it:\n${LAST_OUTPUT}")
endif()

run("tar" ${CMAKE_COMMAND} -E tar tzf "${_tgz}")
if(NOT LAST_OUTPUT MATCHES "/bin/vxcam\n" OR NOT LAST_OUTPUT MATCHES "/vxcamera/vxCam_110d.so\n")
  message(FATAL_ERROR "check-package: the .tar.gz lacks vxcam or the module:\n${LAST_OUTPUT}")
endif()
message(STATUS "check-package: ${_deb} unpacks and runs; ${_tgz} holds the same")
