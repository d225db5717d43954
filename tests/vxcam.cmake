# vxcam's suites run the built vxcam as a user would, through QProcess.
find_package(Qt5 5.13 REQUIRED COMPONENTS Gui)
foreach(_t IN ITEMS vxcam_cli_test vxcam_stats_test)
  if(TARGET ${_t})
    target_compile_definitions(${_t} PRIVATE VXCAM_TOOL_PATH="$<TARGET_FILE:vxcam>")
    target_link_libraries(${_t} PRIVATE vxcam_host Qt5::Gui)
    add_dependencies(${_t} vxcam)
  endif()
endforeach()

# The example host against a fresh install of this build tree.
add_test(NAME VxcamInstall.ExampleHostBuildsAndRunsAgainstInstalledPackage
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -DPREFIX=${CMAKE_BINARY_DIR}/test-install
    -DWORK_DIR=${CMAKE_BINARY_DIR}/test-install-examples
    -DGENERATOR=${CMAKE_GENERATOR}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DSANITIZE=${VXCAM_SANITIZE}
    -DQT5_DIR=${Qt5_DIR}
    -P ${PROJECT_SOURCE_DIR}/examples/check-install.cmake)
set_tests_properties(VxcamInstall.ExampleHostBuildsAndRunsAgainstInstalledPackage PROPERTIES TIMEOUT 600)
