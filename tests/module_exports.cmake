# The plug-in exports its two functions and nothing else.
find_program(VXCAM_NM NAMES nm)
if(VXCAM_NM AND NOT WIN32)
  add_test(NAME module_exports_only_camera_functions
    COMMAND ${CMAKE_COMMAND} -DNM=${VXCAM_NM} -DMODULE=$<TARGET_FILE:vxCam_110d>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endif()

# Both back-ends are built into the plug-in, though only one has an entry point.
if(VXCAM_NM AND NOT WIN32)
  add_test(NAME module_carries_both_back_ends
    COMMAND ${CMAKE_COMMAND} -DNM=${VXCAM_NM} -DMODULE=$<TARGET_FILE:vxCam_110d>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckBackEnds.cmake)
endif()
