# vxview's suites: QTest programs on Qt's offscreen platform, each test
# function a CTest test of its own (in a fresh process), found by asking the
# built program for its functions.
if(NOT TARGET vxview_core)
  return()
endif()
find_package(Qt5 ${VXCAM_QT_MINIMUM} REQUIRED COMPONENTS Test)

# vxview_test(<name> <Suite>): <name>.cpp, its functions run as <Suite>.<function>.
function(vxview_test name suite)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE vxview_core vxview_lsan fgsim Qt5::Test)
  target_compile_definitions(${name} PRIVATE
    VXCAM_MODULE_PATH="$<TARGET_FILE:vxCam_110d>" VXVIEW_PATH="$<TARGET_FILE:vxview>")
  add_dependencies(${name} vxCam_110d vxview)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DSUITE=${suite} -DOUT=${_list}
      -P ${PROJECT_SOURCE_DIR}/tests/vxview_discover.cmake
    VERBATIM)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${_include} "if(EXISTS \"${_list}\")\n  include(\"${_list}\")\nelse()\n  add_test(${suite}_NOT_BUILT ${suite}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

vxview_test(vxview_picture_test VxviewPicture)
vxview_test(vxview_feed_test VxviewFeed)
vxview_test(vxview_window_test VxviewWindow)
vxview_test(vxview_cli_test VxviewCli)
