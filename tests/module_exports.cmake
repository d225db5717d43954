# The plug-in exports its two functions and nothing else: on Linux its dynamic
# symbol table, on Windows its export table with the ordinals the .def file gives.
if(CMAKE_NM)
  set(VXCAM_NM ${CMAKE_NM})
else()
  find_program(VXCAM_NM NAMES nm)
endif()
if(VXCAM_NM AND NOT WIN32)
  add_test(NAME module_exports_only_camera_functions
    COMMAND ${CMAKE_COMMAND} -DNM=${VXCAM_NM} -DMODULE=$<TARGET_FILE:vxCam_110d>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endif()
if(WIN32 AND CMAKE_OBJDUMP)
  add_test(NAME module_exports_only_camera_functions_at_ordinals_1_and_2
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:vxCam_110d>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeExports.cmake)
endif()

# Both back-ends are built into the plug-in, though only one has an entry point.
# (MinGW's nm reads a DLL's symbols as well.)
if(VXCAM_NM)
  add_test(NAME module_carries_both_back_ends
    COMMAND ${CMAKE_COMMAND} -DNM=${VXCAM_NM} -DMODULE=$<TARGET_FILE:vxCam_110d>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckBackEnds.cmake)
endif()
