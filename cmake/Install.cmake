# What `cmake --install` lays down: the module, vxcam (with its man page and
# bash completion), fgsim and the contract headers, plus the CMake package a host project finds with
# find_package(vxcamera): imported targets vxcamera::contract (headers + Qt 5
# Core), vxcamera::fgsim and vxcamera::module, and VXCAMERA_MODULE, the path
# of the installed module file.
include(CMakePackageConfigHelpers)

set(VXCAM_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vxcamera)
set(VXCAM_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vxcamera)

set_target_properties(vxcamera_contract PROPERTIES EXPORT_NAME contract)
set_target_properties(vxCam_110d PROPERTIES EXPORT_NAME module
  # Installed in lib/vxcamera, the module finds fgsim one folder up.
  INSTALL_RPATH "$ORIGIN/..")

if(TARGET fgsim)
  set(_vx_installed_libraries vxcamera_contract fgsim)
else()
  set(_vx_installed_libraries vxcamera_contract)  # built for the vendor's SDK
endif()
install(TARGETS ${_vx_installed_libraries} EXPORT vxcameraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vxCam_110d EXPORT vxcameraTargets
  LIBRARY DESTINATION ${VXCAM_MODULE_INSTALL_DIR})
if(TARGET vxcam)
  install(TARGETS vxcam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vxcam/completion/vxcam.bash
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vxcam)
  endif()
endif()
if(TARGET vxcam_man)
  install(FILES ${VXCAM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# Windows has no RPATH: a program finds its DLLs beside itself, and a module
# those of the program that loads it. So Qt's and the compiler runtime's DLLs go
# beside vxcam.exe and fgsim's DLL; other hosts put that folder on their PATH.
if(WIN32 AND VXCAM_RUNTIME_DLLS)
  install(FILES ${VXCAM_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(WIN32 AND VXCAM_IMAGE_PLUGINS)
  install(FILES ${VXCAM_IMAGE_PLUGINS} DESTINATION ${CMAKE_INSTALL_BINDIR}/imageformats)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/vxcamera/include/vxcamera
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# fgsim's public folder: the platform declarations and its control API.
if(TARGET fgsim)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/fgsim/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

install(EXPORT vxcameraTargets NAMESPACE vxcamera:: DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR})
set(VXCAM_MODULE_FILE_NAME vxCam_110d${CMAKE_SHARED_MODULE_SUFFIX})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vxcameraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/vxcameraConfig.cmake
  INSTALL_DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR}
  PATH_VARS VXCAM_MODULE_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vxcameraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vxcameraConfig.cmake ${CMAKE_BINARY_DIR}/vxcameraConfigVersion.cmake
  DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR})
