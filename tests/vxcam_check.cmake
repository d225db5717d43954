# vxcam check's suites: the check against the real module (and the copy
# plug-in where it is built), and against the fault module once per fault.
if(TARGET vxcam)
  add_subdirectory(checkmodules)
  vxcam_test(vxcam_check_test MODULE)
  target_compile_definitions(vxcam_check_test PRIVATE
    VXCAM_TOOL_PATH="$<TARGET_FILE:vxcam>"
    VXCAM_FAULT_MODULE_PATH="$<TARGET_FILE:vxcheck_faultmodule>"
    VXCAM_COPY_MODULE_PATH="$<TARGET_FILE:vxcam_copy_plugin>")
  add_dependencies(vxcam_check_test vxcam vxcheck_faultmodule vxcam_copy_plugin)
endif()

# The arithmetic of frame order and pace, without a camera.
vxcam_test(vxcam_check_order_test)
target_sources(vxcam_check_order_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/vxcam/check/frameorder.cpp)
target_include_directories(vxcam_check_order_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/vxcam/check)
