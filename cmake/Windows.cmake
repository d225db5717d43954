# What a Windows build needs beyond the targets: the list of DLLs its programs
# load (Qt's and, with MinGW, the compiler's runtime), which the install puts
# beside vxcam.exe, and, for a build made on Linux, the wine wrapper
# (<build>/wine-run) through which CMake and CTest start every program built
# here. Included after Qt is found and before any target is made.
if(NOT WIN32)
  return()
endif()

# Qt's DLLs, found from its imported targets (Gui for vxcam's image writing).
find_package(Qt5 QUIET COMPONENTS Gui)
set(VXCAM_RUNTIME_DLLS "")
foreach(_qt Qt5::Core Qt5::Gui)
  if(NOT TARGET ${_qt})
    continue()
  endif()
  get_target_property(_dll ${_qt} IMPORTED_LOCATION_RELEASE)
  if(NOT _dll)
    get_target_property(_dll ${_qt} IMPORTED_LOCATION)
  endif()
  list(APPEND VXCAM_RUNTIME_DLLS "${_dll}")
endforeach()
# Qt's image format plugins (JPEG among them), which Qt looks for in an
# imageformats folder beside the program: the install puts them there.
set(VXCAM_IMAGE_PLUGINS "")
foreach(_plugin IN LISTS Qt5Gui_PLUGINS)
  get_target_property(_type ${_plugin} QT_PLUGIN_TYPE)
  if(NOT _type STREQUAL "imageformats")
    continue()
  endif()
  get_target_property(_dll ${_plugin} IMPORTED_LOCATION_RELEASE)
  if(NOT _dll)
    get_target_property(_dll ${_plugin} IMPORTED_LOCATION)
  endif()
  if(_dll)
    list(APPEND VXCAM_IMAGE_PLUGINS "${_dll}")
  endif()
endforeach()
# MinGW's runtime: libstdc++, libgcc and winpthreads (MSVC's comes with Windows or its redistributable).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(_name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_name}
      OUTPUT_VARIABLE _dll OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_dll}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${_name} is")
    endif()
    list(APPEND VXCAM_RUNTIME_DLLS "${_dll}")
  endforeach()
endif()

if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
find_program(VXCAM_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(VXCAM_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT VXCAM_WINE OR NOT VXCAM_WINESERVER)
  message(STATUS "wine not found: the Windows programs are built but not run, and the tests cannot run")
  return()
endif()
# The folders of those DLLs, as wine sees them (the Linux root is drive Z:).
set(_dirs "")
foreach(_dll IN LISTS VXCAM_RUNTIME_DLLS)
  get_filename_component(_dir "${_dll}" DIRECTORY)
  list(APPEND _dirs "Z:${_dir}")
endforeach()
list(REMOVE_DUPLICATES _dirs)
list(JOIN _dirs ";" VXCAM_WINEPATH)
# Qt's plugins in the build tree: from the folder they were installed in.
set(VXCAM_WINE_QT_PLUGIN_PATH "")
if(VXCAM_IMAGE_PLUGINS)
  list(GET VXCAM_IMAGE_PLUGINS 0 _plugin)
  get_filename_component(_dir "${_plugin}" DIRECTORY)
  get_filename_component(_dir "${_dir}" DIRECTORY)
  set(VXCAM_WINE_QT_PLUGIN_PATH "Z:${_dir}")
endif()
set(VXCAM_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
message(STATUS "Windows programs run under wine: ${CMAKE_CROSSCOMPILING_EMULATOR}")
