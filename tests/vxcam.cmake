# vxcam's suites. vxcam_cli_test runs the built vxcam as a user would, through
# QProcess; the others link the host library or vxcam's own (vxcam_core).
find_package(Qt5 ${VXCAM_QT_MINIMUM} REQUIRED COMPONENTS Gui)

if(TARGET vxcam_cli_test)
  target_link_libraries(vxcam_cli_test PRIVATE Qt5::Gui)
  if(TARGET vxcam)
    target_compile_definitions(vxcam_cli_test PRIVATE VXCAM_TOOL_PATH="$<TARGET_FILE:vxcam>")
    add_dependencies(vxcam_cli_test vxcam)
  else()
    # Built with VXCAM_BUILD_TOOLS=OFF: the suite skips.
    target_compile_definitions(vxcam_cli_test PRIVATE VXCAM_TOOL_PATH="")
  endif()
endif()

# The example host against a fresh install of this build tree; a cross-build
# hands on its toolchain, its dependencies' prefixes and its emulator.
if(TARGET vxcam)
  string(REPLACE ";" "|" _vxcam_prefix_path "${CMAKE_PREFIX_PATH}")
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
      -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
      -DPREFIX_PATH=${_vxcam_prefix_path}
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DEXE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
      -P ${PROJECT_SOURCE_DIR}/examples/check-install.cmake)
  set_tests_properties(VxcamInstall.ExampleHostBuildsAndRunsAgainstInstalledPackage PROPERTIES TIMEOUT 600)
endif()

# The packages: the .deb unpacked into a scratch root runs vxcam info; on
# Windows the .zip unpacked anywhere does.
if(TARGET vxcam AND WIN32)
  add_test(NAME VxcamPackage.ZipUnpacksAnywhereAndVxcamRunsFromIt
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/test-package
      "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -P ${CMAKE_CURRENT_SOURCE_DIR}/check-package-zip.cmake)
  set_tests_properties(VxcamPackage.ZipUnpacksAnywhereAndVxcamRunsFromIt PROPERTIES TIMEOUT 600)
elseif(TARGET vxcam)
  add_test(NAME VxcamPackage.DebUnpacksIntoAScratchRootAndVxcamRunsFromIt
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/test-package
      -DWITH_VXVIEW=$<TARGET_EXISTS:vxview> -P ${CMAKE_CURRENT_SOURCE_DIR}/check-package.cmake)
  set_tests_properties(VxcamPackage.DebUnpacksIntoAScratchRootAndVxcamRunsFromIt PROPERTIES TIMEOUT 600)
  # The completion asks the program for its options: they cannot drift apart.
  # (bash's completion is for Linux shells: the Windows build leaves it out.)
  find_program(_vxcam_bash bash)
  if(_vxcam_bash)
    add_test(NAME VxcamCompletion.CommandsOptionsAndFoldersComplete
      COMMAND ${_vxcam_bash} ${CMAKE_CURRENT_SOURCE_DIR}/check-completion.sh
        ${PROJECT_SOURCE_DIR}/tools/vxcam/completion/vxcam.bash $<TARGET_FILE:vxcam>)
  endif()
endif()

# The copy plug-in vxcam snap loads exports the module's two functions and nothing else.
if(TARGET vxcam_copy_plugin AND VXCAM_NM AND NOT WIN32)
  add_test(NAME VxcamCopyPlugin.ExportsOnlyTheCameraFunctions
    COMMAND ${CMAKE_COMMAND} -DNM=${VXCAM_NM} -DMODULE=$<TARGET_FILE:vxcam_copy_plugin>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endif()
