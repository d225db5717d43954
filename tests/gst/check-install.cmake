# The plugin as the packages lay it down (cmake -P): the components runtime
# (the module, libfgsim) and gstreamer (the plugin) installed with the prefix
# /usr into a scratch root, as the .debs hold them; then gst-launch-1.0 runs
# the plugin from there and the plugin loads the module installed with it,
# nothing naming the module.
#   -DBUILD_DIR=<build> -DROOT=<scratch> -DPLUGIN_DIR=<plugin folder, relative to the prefix>
#   -DGST_LAUNCH=<gst-launch-1.0> [-DPRELOAD=<a sanitizer's runtime>]
set(CHECK_NAME check-install)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckRun.cmake)
file(REMOVE_RECURSE "${ROOT}")
foreach(_component runtime gstreamer)
  run("install ${_component}" ${CMAKE_COMMAND} -E env "DESTDIR=${ROOT}"
    ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr --component ${_component})
endforeach()
set(_plugin_dir "${ROOT}/usr/${PLUGIN_DIR}")
if(NOT EXISTS "${_plugin_dir}/libgstvxcam.so")
  message(FATAL_ERROR "check-install: no libgstvxcam.so in ${_plugin_dir}")
endif()
set(_env --unset=VXCAM_MODULE "GST_PLUGIN_SYSTEM_PATH_1_0="
  "GST_REGISTRY=${ROOT}/registry.bin" GST_REGISTRY_FORK=no "LD_LIBRARY_PATH=${ROOT}/usr/lib"
  "FGSIM_CONFIG=width=64 height=48 fps=free" GST_DEBUG=vxcamsrc:4 GST_DEBUG_NO_COLOR=1)
if(PRELOAD)
  list(APPEND _env "LD_PRELOAD=${PRELOAD}")
endif()
# fakesink is in GStreamer's core elements; the system's plugin folder is named for it alone.
execute_process(COMMAND pkg-config --variable=pluginsdir gstreamer-1.0 OUTPUT_VARIABLE _system
  OUTPUT_STRIP_TRAILING_WHITESPACE)
list(APPEND _env "GST_PLUGIN_PATH=${_plugin_dir}:${_system}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_env} "${GST_LAUNCH}" vxcamsrc num-buffers=5 ! fakesink
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT "${_out}${_err}" MATCHES "camera module ${ROOT}/usr/lib/vxcamera/vxCam_110d.so")
  message(FATAL_ERROR "check-install: the plugin did not run on the module installed with it (${_rc}):\n${_out}\n${_err}")
endif()
message(STATUS "check-install: the installed plugin loads the installed module")
