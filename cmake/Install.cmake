# What `cmake --install` lays down, in three components (cmake/Package.cmake
# makes one .deb of each; the .tar.gz and the Windows .zip hold them all):
#   runtime  the module (lib/vxcamera/) and fgsim's shared library
#   dev      the contract headers (include/vxcamera/), fgsim's headers
#            (include/vxcamera/sim/), libfgsim.so and the CMake package a host
#            project finds with find_package(vxcamera): imported targets
#            vxcamera::contract (headers + Qt 5 Core), vxcamera::fgsim and
#            vxcamera::module, and VXCAMERA_MODULE, the installed module file
#   tools    vxcam and vxview, their man pages (gzipped), vxcam's bash completion,
#            vxview's desktop entry and icon
# Under /usr the programs and the module carry no RUNPATH: the system's loader
# finds libfgsim there. Installed anywhere else they keep one relative to
# themselves, so that prefix can be moved as a whole.
include(CMakePackageConfigHelpers)

set(VXCAM_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vxcamera)
set(VXCAM_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vxcamera)
# fgsim's include folder (bfsdk/ and fgsim/) inside the project's own: a
# generic include/bfsdk/ is where the vendor's SDK puts its headers.
set(VXCAM_FGSIM_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vxcamera/sim)

set_target_properties(vxcamera_contract PROPERTIES EXPORT_NAME contract)
set_target_properties(vxCam_110d PROPERTIES EXPORT_NAME module
  # Installed in lib/vxcamera, the module finds fgsim one folder up.
  INSTALL_RPATH "$ORIGIN/..")

install(TARGETS vxcamera_contract EXPORT vxcameraTargets)
if(TARGET fgsim)  # not when built for the vendor's SDK
  # The build hands fgsim's users its source folder; the install, the folder
  # below, and only that one.
  get_target_property(_vx_fgsim_includes fgsim INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER _vx_fgsim_includes EXCLUDE REGEX "^\\$<INSTALL_INTERFACE:")
  set_target_properties(fgsim PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_vx_fgsim_includes}")
  install(TARGETS fgsim EXPORT vxcameraTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${VXCAM_FGSIM_INCLUDE_INSTALL_DIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/fgsim/include/ DESTINATION ${VXCAM_FGSIM_INCLUDE_INSTALL_DIR}
    COMPONENT dev)
endif()
install(TARGETS vxCam_110d EXPORT vxcameraTargets
  LIBRARY DESTINATION ${VXCAM_MODULE_INSTALL_DIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/vxcamera/include/vxcamera
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# Windows has no RPATH: a program finds its DLLs beside itself, and a module
# those of the program that loads it. So Qt's and the compiler runtime's DLLs go
# beside vxcam.exe and fgsim's DLL; other hosts put that folder on their PATH.
# The .zip carries the licence at its top.
if(WIN32 AND VXCAM_RUNTIME_DLLS)
  install(FILES ${VXCAM_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)
endif()

# The tools, all here: programs, plug-ins they load, man pages, completion.
# A plug-in only a tool loads goes in a folder of that tool's (vxcam snap's copy
# plug-in in lib/vxcam), never beside the module, where hosts look for camera
# modules; a man page through vxcam_install_man_page(); every rule with COMPONENT tools.
if(TARGET vxcam)
  install(TARGETS vxcam RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(TARGET vxcam_copy_plugin)
    install(TARGETS vxcam_copy_plugin LIBRARY DESTINATION ${VXCAM_COPY_PLUGIN_INSTALL_DIR} COMPONENT tools)
  endif()
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vxcam/completion/vxcam.bash
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vxcam COMPONENT tools)
  endif()
endif()
if(TARGET vxview)
  install(TARGETS vxview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # The desktop's menu entry and its icon (freedesktop.org's places; not on Windows).
  if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vxview/desktop/vxview.desktop
      DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/vxview/desktop/vxview.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tools)
  endif()
endif()
if(WIN32 AND VXCAM_IMAGE_PLUGINS)
  install(FILES ${VXCAM_IMAGE_PLUGINS} DESTINATION ${CMAKE_INSTALL_BINDIR}/imageformats COMPONENT tools)
endif()
# A man page goes in gzipped (Debian's rule; man reads either), made beside the
# page by its own target, after the one that writes the page.
function(vxcam_install_man_page page_target page component)
  find_program(VXCAM_GZIP gzip)
  get_filename_component(_section "${page}" LAST_EXT)
  string(SUBSTRING "${_section}" 1 -1 _section)
  if(NOT VXCAM_GZIP)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section} COMPONENT ${component})
    return()
  endif()
  add_custom_command(OUTPUT ${page}.gz COMMAND ${VXCAM_GZIP} -9 -n -k -f ${page} DEPENDS ${page}
    COMMENT "Compressing ${page}" VERBATIM)
  add_custom_target(${page_target}_gz ALL DEPENDS ${page}.gz)
  add_dependencies(${page_target}_gz ${page_target})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section} COMPONENT ${component})
endfunction()
if(TARGET vxcam_man)
  vxcam_install_man_page(vxcam_man ${VXCAM_MAN_PAGE} tools)
endif()
if(TARGET vxview_man)
  vxcam_install_man_page(vxview_man ${VXVIEW_MAN_PAGE} tools)
endif()

install(EXPORT vxcameraTargets NAMESPACE vxcamera:: DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR} COMPONENT dev)
set(VXCAM_MODULE_FILE_NAME vxCam_110d${CMAKE_SHARED_MODULE_SUFFIX})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vxcameraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/vxcameraConfig.cmake
  INSTALL_DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR}
  PATH_VARS VXCAM_MODULE_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vxcameraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vxcameraConfig.cmake ${CMAKE_BINARY_DIR}/vxcameraConfigVersion.cmake
  DESTINATION ${VXCAM_PACKAGE_INSTALL_DIR} COMPONENT dev)

# Last in every component: under /usr, the RUNPATHs come out of what it installed.
get_cmake_property(_vx_components COMPONENTS)
foreach(_vx_component IN LISTS _vx_components)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallNoRunpath.cmake COMPONENT ${_vx_component})
endforeach()
