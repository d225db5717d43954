# `cmake --build <build> --target package`: a .deb and a .tar.gz of what the
# install lays down (vxcam, vxview where it is built, the module, fgsim, the
# headers, the CMake package, the man page and the shell completion). The .deb installs under /usr and
# depends on Debian's Qt 5 packages (found by dpkg-shlibdeps from what the
# programs link); the .tar.gz unpacks anywhere, as the prefix can be moved.
# A Windows build makes a .zip instead.
set(CPACK_PACKAGE_NAME vxcamera)
set(CPACK_PACKAGE_VENDOR "vxcambitflow")
set(CPACK_PACKAGE_CONTACT "vxcambitflow maintainers <maintainers@vxcambitflow.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Camera Link camera module vxCam_110d, its command-line host vxcam and a simulated frame grabber")
set(CPACK_PACKAGE_DESCRIPTION
  "vxCam_110d is a camera plug-in module that a machine-vision host loads to drive a Camera Link camera on a \
BitFlow frame grabber. The package holds the module, vxcam (a command-line host: grab, record, snap, serial, \
list, info, convert, bench), vxview (a live view of the cameras, where built), fgsim (a simulated frame grabber driver with a simulated serial camera), the \
host contract headers and the CMake package vxcamera.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# On Windows a .zip of the install: vxcam.exe with every DLL it needs beside it.
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# fgsim is the package's own library: shlibdeps finds it here, not in another package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

include(CPack)
