# The suites a build for the vendor's SDK runs: those that need the contract
# and the host library alone, never fgsim (tests/CMakeLists.txt includes this
# instead of the rest when there is no fgsim).
add_library(vxcam_test_main STATIC support/testmain.cpp)
target_link_libraries(vxcam_test_main PUBLIC GTest::gtest Qt5::Core)

function(vxcam_vendor_test name)
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE vxcam_test_main ${ARGN})
  target_compile_definitions(${name} PRIVATE VXCAM_MODULE_PATH="$<TARGET_FILE:vxCam_110d>")
  add_dependencies(${name} vxCam_110d)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

vxcam_vendor_test(vxcam_record_test vxhost)
vxcam_vendor_test(vxhost_standin_test vxhost)
vxcam_vendor_test(vxhost_log_test vxhost)
vxcam_vendor_test(vxhost_frames_test vxhost)
if(TARGET vxcam_core)
  vxcam_vendor_test(vxcam_console_test vxcam_core)
  vxcam_vendor_test(vxcam_summary_test vxcam_core)
  vxcam_vendor_test(vxcam_grabend_test vxcam_core)
  vxcam_vendor_test(vxcam_exports_test vxcam_core)
endif()
include(hostbuild.cmake)
include(module_exports.cmake)
