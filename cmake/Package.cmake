# `cmake --build <build> --target package`: a .deb of each install component
# (cmake/Install.cmake) and one .tar.gz of them all; a Windows build makes one
# .zip of them all instead. The .debs install under /usr, with no RUNPATH and
# stripped (no debug symbols: no -dbgsym package), each with
# /usr/share/doc/<package>/copyright (from LICENSE), changelog.gz (CHANGELOG.md)
# and changelog.Debian.gz. Their dependencies on Debian's packages come from
# dpkg-shlibdeps, those on each other from DEPENDS below. The .tar.gz unpacks
# anywhere: its programs and module find their libraries relative to themselves.
#
#   package         component  holds
#   vxcamera        runtime    the module and libfgsim
#   vxcamera-dev    dev        the headers, libfgsim.so and the CMake package
#   vxcamera-tools  tools      vxcam, vxview, man pages, bash completion
#
# A new package (python3-vxcamera from python/, gstreamer1.0-vxcam from gst/):
#   1. install its files with COMPONENT <component>, in its own CMakeLists.txt;
#   2. add one vxcam_package() call below. It applies when a build installs
#      something in that component, so no if() is needed around it. DEPENDS
#      names the components it needs (runtime: the module and libfgsim),
#      EXTRA_DEPENDS the Debian packages dpkg-shlibdeps cannot see (python3,
#      python3-numpy, ...), SHLIBS that it puts a shared library with a soname
#      into /usr/lib (ldconfig's trigger).
# The rest follows: its doc folder, no RUNPATH under /usr, stripping, and
# lintian in the package test (tests/check-package.cmake). An install component
# that no vxcam_package() describes stops the configure with a message.

# Debian's own variables name whoever packages (dch reads them), then git's
# identity in this checkout, then the user at this host.
function(vxcam_default_maintainer out)
  set(_name "$ENV{DEBFULLNAME}")
  set(_mail "$ENV{DEBEMAIL}")
  find_package(Git QUIET)
  if(NOT _name AND GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.name
      OUTPUT_VARIABLE _name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _mail AND GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} config user.email
      OUTPUT_VARIABLE _mail OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(_user "$ENV{USER}")
  if(NOT _user)
    set(_user "$ENV{USERNAME}")
  endif()
  if(NOT _name)
    set(_name "${_user}")
  endif()
  if(NOT _mail)
    cmake_host_system_information(RESULT _host QUERY FQDN)
    set(_mail "${_user}@${_host}")
  endif()
  set(${out} "${_name} <${_mail}>" PARENT_SCOPE)
endfunction()
vxcam_default_maintainer(_vx_maintainer)
set(VXCAM_PACKAGE_MAINTAINER "${_vx_maintainer}" CACHE STRING
  "The packages' Maintainer, \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, else git's user.name and user.email)")
set(VXCAM_PACKAGE_REVISION 1 CACHE STRING "The Debian revision of the packages' version (<version>-<revision>)")

set(CPACK_PACKAGE_NAME vxcamera)
set(CPACK_PACKAGE_VENDOR "the vxcambitflow authors")
set(CPACK_PACKAGE_CONTACT "${VXCAM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  # vxcam.exe with every DLL it needs beside it.
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vxcambitflow)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VXCAM_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file for every library with a soname (the packages that link it
# depend on its package); the module and other plug-ins have none.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# fgsim is the packages' own library: shlibdeps finds it here, not in another
# package (the DEPENDS on runtime stand for it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

# The files of /usr/share/doc/<package>, made by the build from LICENSE and
# CHANGELOG.md (cmake/PackageDocs.cmake).
set(_vx_docs ${CMAKE_BINARY_DIR}/package-doc)
set(VXCAM_PACKAGE_DOCS ${_vx_docs}/copyright ${_vx_docs}/changelog.gz ${_vx_docs}/changelog.Debian.gz)
if(NOT WIN32)
  add_custom_command(OUTPUT ${VXCAM_PACKAGE_DOCS}
    COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
      -DOUT_DIR=${_vx_docs} -DSOURCE=${CPACK_DEBIAN_PACKAGE_SOURCE}
      -DVERSION=${PROJECT_VERSION}-${VXCAM_PACKAGE_REVISION} -DMAINTAINER=${VXCAM_PACKAGE_MAINTAINER}
      -P ${PROJECT_SOURCE_DIR}/cmake/PackageDocs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/PackageDocs.cmake
    COMMENT "Writing the packages' copyright and changelogs" VERBATIM)
  add_custom_target(vxcam_package_docs ALL DEPENDS ${VXCAM_PACKAGE_DOCS})
endif()

# vxcam_package(<component> NAME <deb name> SECTION <section> SUMMARY <one line>
#               DESCRIPTION <paragraph> [DEPENDS <component>...] [EXTRA_DEPENDS <deb>...] [SHLIBS])
# A component with nothing to install (vxcam not built, say) makes no package.
set(CPACK_COMPONENTS_ALL "")
get_cmake_property(_vx_components COMPONENTS)
macro(vxcam_package component)
  if(${component} IN_LIST _vx_components)
    _vxcam_package(${component} ${ARGN})
  endif()
endmacro()
macro(_vxcam_package component)
  cmake_parse_arguments(_vx_p "SHLIBS" "NAME;SECTION;SUMMARY;DESCRIPTION" "DEPENDS;EXTRA_DEPENDS" ${ARGN})
  string(TOUPPER ${component} _vx_c)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${_vx_c}_PACKAGE_NAME ${_vx_p_NAME})
  set(CPACK_DEBIAN_${_vx_c}_PACKAGE_SECTION ${_vx_p_SECTION})
  set(CPACK_DEBIAN_${_vx_c}_DESCRIPTION "${_vx_p_SUMMARY}\n${_vx_p_DESCRIPTION}")
  set(CPACK_COMPONENT_${_vx_c}_DEPENDS ${_vx_p_DEPENDS})
  if(_vx_p_EXTRA_DEPENDS)
    list(JOIN _vx_p_EXTRA_DEPENDS ", " CPACK_DEBIAN_${_vx_c}_PACKAGE_DEPENDS)
  endif()
  if(_vx_p_SHLIBS)
    # The loader's cache refreshed through dpkg's trigger.
    file(WRITE ${_vx_docs}/${component}/triggers "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_${_vx_c}_PACKAGE_CONTROL_EXTRA ${_vx_docs}/${component}/triggers)
  endif()
  if(NOT WIN32)
    install(FILES ${VXCAM_PACKAGE_DOCS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_vx_p_NAME}
      COMPONENT ${component})
  endif()
endmacro()

# A description's lines stay as written (at most 80 characters each, and no
# semicolon: CMake would cut the text there).
vxcam_package(runtime NAME vxcamera SECTION science SHLIBS
  SUMMARY "Camera Link camera module vxCam_110d and a simulated frame grabber"
  DESCRIPTION "vxCam_110d is a camera plug-in module that a machine-vision host loads to
drive a Camera Link camera on a BitFlow frame grabber. This package holds the
module and fgsim, a simulated frame grabber driver with a simulated serial
camera, on which the module runs without hardware.")
vxcam_package(dev NAME vxcamera-dev SECTION libdevel DEPENDS runtime EXTRA_DEPENDS qtbase5-dev
  SUMMARY "development files for hosts of the vxCam_110d camera module"
  DESCRIPTION "The host contract headers of the vxCam_110d camera module (the camera
object, its option record, the module loader), fgsim's headers (its control
API and the platform declarations the module is built on) and the CMake
package vxcamera, for find_package(vxcamera).")
if(TARGET vxview)
  set(_vx_view "\nvxview shows the cameras live.")
endif()
vxcam_package(tools NAME vxcamera-tools SECTION science DEPENDS runtime
  SUMMARY "command-line host and live view for the vxCam_110d camera module"
  DESCRIPTION "vxcam loads the vxCam_110d camera module as any host does: grab, record,
snap, serial, list, info, convert and bench, with its man page and bash
completion.${_vx_view}")

if(VXCAM_PYTHON_VERSIONS)
  list(GET VXCAM_PYTHON_VERSIONS 0 _vx_py)
  list(GET VXCAM_PYTHON_VERSIONS 1 _vx_py_next)
endif()
vxcam_package(python NAME python3-vxcamera SECTION python DEPENDS runtime
  EXTRA_DEPENDS "python3 (>= ${_vx_py})" "python3 (<< ${_vx_py_next})" python3-numpy
  SUMMARY "Python bindings of the vxCam_110d camera module, frames as numpy arrays"
  DESCRIPTION "The vxcamera package drives any camera module of the vxCam_110d contract
from Python: open a camera, stream its frames as numpy arrays copied into a
bounded pool, or read them without a copy during a callback, snap, and talk
to the camera's serial line.")

vxcam_package(gstreamer NAME gstreamer1.0-vxcam SECTION video DEPENDS runtime
  SUMMARY "GStreamer source element for the cameras of the vxCam_110d module"
  DESCRIPTION "vxcamsrc is a live GStreamer source element. It loads the vxCam_110d camera
module through its contract, as any host does, and pushes each frame as raw
grey video (GRAY8 or GRAY16_LE) stamped with its arrival on the pipeline's
clock, copied into a bounded pool that drops and counts when downstream
cannot keep up.")

foreach(_vx_component IN LISTS _vx_components)
  if(_vx_component STREQUAL "Unspecified")
    message(FATAL_ERROR "An install rule has no COMPONENT, so its files would be in no package: "
      "give it one (cmake/Install.cmake and cmake/Package.cmake list them)")
  elseif(NOT _vx_component IN_LIST CPACK_COMPONENTS_ALL)
    message(FATAL_ERROR "Install component '${_vx_component}' is in no package: describe it with "
      "vxcam_package() in cmake/Package.cmake")
  endif()
endforeach()

include(CPack)
