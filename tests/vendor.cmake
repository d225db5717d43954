# The vendor platform build, proven with fgsim laid out as the vendor's SDK.
# A build-system path: the sanitizer builds would only build it again.
if(TARGET vxcam AND NOT VXCAM_SANITIZE)
  string(REPLACE ";" "|" _vendor_prefix_path "${CMAKE_PREFIX_PATH}")
  add_test(NAME VendorPlatform.ModuleBuiltAgainstAnSdkFolderGrabsFrames
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/test-vendor
      -DFGSIM_LIBRARY=$<TARGET_LINKER_FILE:fgsim>
      -DVXCAM=$<TARGET_FILE:vxcam>
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DQT5_DIR=${Qt5_DIR}
      -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DPREFIX_PATH=${_vendor_prefix_path}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckVendorBuild.cmake)
  set_tests_properties(VendorPlatform.ModuleBuiltAgainstAnSdkFolderGrabsFrames PROPERTIES TIMEOUT 600)
endif()
