# The vendor platform build, proven with fgsim laid out as the vendor's SDK:
# that build's own vxcam and vxview run against it. A build-system path: the
# sanitizer builds would only build it again.
if(TARGET vxcam AND NOT VXCAM_SANITIZE)
  string(REPLACE ";" "|" _vendor_prefix_path "${CMAKE_PREFIX_PATH}")
  # The file the loader finds at run time: the soname's, or on Windows the DLL.
  if(WIN32)
    set(_fgsim_runtime $<TARGET_FILE:fgsim>)
  else()
    set(_fgsim_runtime $<TARGET_SONAME_FILE:fgsim>)
  endif()
  add_test(NAME VendorPlatform.ModuleBuiltAgainstAnSdkFolderGrabsFrames
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/test-vendor
      -DFGSIM_LIBRARY=$<TARGET_LINKER_FILE:fgsim>
      -DFGSIM_RUNTIME=${_fgsim_runtime}
      -DWITH_VXVIEW=$<TARGET_EXISTS:vxview>
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DQT5_DIR=${Qt5_DIR}
      -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DPREFIX_PATH=${_vendor_prefix_path}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckVendorBuild.cmake)
  set_tests_properties(VendorPlatform.ModuleBuiltAgainstAnSdkFolderGrabsFrames PROPERTIES TIMEOUT 600)
endif()
