# Builds the Windows package of a build tree (a .zip of the install), unpacks
# it into a scratch folder and runs vxcam.exe from there, through the build's
# emulator when there is one: it must start with only the DLLs the package
# holds beside it and load the package's module. The test suite runs it:
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<dir> [-DEMULATOR=<wine-run>] -P tests/check-package-zip.cmake
cmake_minimum_required(VERSION 3.16)
foreach(_required BUILD_DIR WORK_DIR)
  if(NOT ${_required})
    message(FATAL_ERROR "check-package-zip: -D${_required}=... is required")
  endif()
endforeach()

set(CHECK_NAME check-package-zip)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckRun.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
run("cpack" ${CMAKE_CPACK_COMMAND} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
file(GLOB _zip "${WORK_DIR}/vxcamera-*.zip")
if(NOT _zip)
  message(FATAL_ERROR "check-package-zip: cpack made no .zip in ${WORK_DIR}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${_zip}" WORKING_DIRECTORY "${WORK_DIR}/unpacked"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "check-package-zip: cannot unpack ${_zip}")
endif()
file(GLOB _top LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
list(GET _top 0 _top)
foreach(_file LICENSE bin/vxcam.exe bin/libfgsim.dll bin/Qt5Core.dll bin/Qt5Gui.dll bin/imageformats/qjpeg.dll
    lib/vxcamera/vxCam_110d.dll include/vxcamera/moduleloader.h)
  if(NOT EXISTS "${_top}/${_file}")
    message(FATAL_ERROR "check-package-zip: the .zip has no ${_file}")
  endif()
endforeach()

# Run with nothing of the build on the search path: only what is beside vxcam.exe.
set(_command "${_top}/bin/vxcam.exe")
if(EMULATOR)
  set(_command ${EMULATOR} ${_command})
endif()
run("vxcam.exe info from the unpacked .zip" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE --unset=FGSIM_CONFIG
  --unset=QT_PLUGIN_PATH --unset=WINEPATH VXCAM_WINE_BARE=1 ${_command} info)
if(NOT LAST_OUTPUT MATCHES "vxCam_110d\\.dll")
  message(FATAL_ERROR "check-package-zip: vxcam.exe from the .zip did not load the module beside it:\n${LAST_OUTPUT}")
endif()
# A JPEG picture needs Qt's plugin from the package's imageformats folder.
run("vxcam.exe grab --save x.jpg from the unpacked .zip" ${CMAKE_COMMAND} -E env --unset=VXCAM_MODULE
  --unset=FGSIM_CONFIG --unset=QT_PLUGIN_PATH --unset=WINEPATH VXCAM_WINE_BARE=1 ${_command}
  grab --sim "width=64 height=48 fps=100" --frames 2 --save "${WORK_DIR}/x.jpg")
file(READ "${WORK_DIR}/x.jpg" _head LIMIT 3 HEX)
if(NOT _head STREQUAL "ffd8ff")
  message(FATAL_ERROR "check-package-zip: x.jpg is not a JPEG file (starts with ${_head})")
endif()
message(STATUS "check-package-zip: ${_zip} unpacks and runs, and writes JPEG pictures")
