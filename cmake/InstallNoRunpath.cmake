# Run at the end of each install component. Under /usr the system's loader finds
# our libraries and Debian's rule is no RUNPATH, so the one that lets a moved
# prefix find them is taken out of every ELF file the install wrote. CPack's
# .deb installs with the prefix /usr (into a staging DESTDIR); its .tar.gz, with
# a prefix of its own, keeps them.
# The install script runs under the oldest policies unless told.
cmake_policy(VERSION 3.16)
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(_file "$ENV{DESTDIR}${_file}")  # the manifest names the files without it
    if(IS_SYMLINK "${_file}" OR IS_DIRECTORY "${_file}" OR NOT EXISTS "${_file}")
      continue()
    endif()
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
      file(RPATH_REMOVE FILE "${_file}")
    endif()
  endforeach()
endif()
