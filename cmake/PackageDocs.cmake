# Writes the files each .deb carries in /usr/share/doc/<package>: copyright (the
# licence in Debian's machine-readable form), changelog.gz (CHANGELOG.md, the
# project's own) and changelog.Debian.gz (the packaging's, one entry for this
# version). Dated by SOURCE_DATE_EPOCH when it is set, else now.
#   cmake -DLICENSE=<LICENSE> -DCHANGELOG=<CHANGELOG.md> -DOUT_DIR=<dir> -DSOURCE=<source package>
#         -DVERSION=<version-revision> -DMAINTAINER="Name <address>" -P PackageDocs.cmake
foreach(_required LICENSE CHANGELOG OUT_DIR SOURCE VERSION MAINTAINER)
  if(NOT ${_required})
    message(FATAL_ERROR "PackageDocs: -D${_required}=... is required")
  endif()
endforeach()
find_program(_gzip gzip)
if(NOT _gzip)
  message(FATAL_ERROR "PackageDocs: no gzip here")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")

# LICENSE: a title, the copyright line, then the licence's text.
file(STRINGS "${LICENSE}" _lines)
set(_holders "")
set(_text "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^Copyright \\([cC]\\) (.*)$")
    set(_holders "${CMAKE_MATCH_1}")
  elseif(_holders)
    if(_line STREQUAL "")
      string(APPEND _text " .\n")
    else()
      string(APPEND _text " ${_line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" _text "${_text}")
if(NOT _holders OR NOT _text)
  message(FATAL_ERROR "PackageDocs: ${LICENSE} has no 'Copyright (c) ...' line followed by the licence")
endif()
file(WRITE "${OUT_DIR}/copyright" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vxcambitflow

Files: *
Copyright: ${_holders}
License: Expat
${_text}")

function(gzip_to in out)
  execute_process(COMMAND "${_gzip}" -9 -n -c "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "PackageDocs: gzip ${in} failed (${_rc})")
  endif()
endfunction()
gzip_to("${CHANGELOG}" "${OUT_DIR}/changelog.gz")

string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(REGEX REPLACE "-[^-]*$" "" _upstream "${VERSION}")
file(WRITE "${OUT_DIR}/changelog.Debian" "${SOURCE} (${VERSION}) unstable; urgency=medium

  * vxcambitflow ${_upstream}, packaged by its own build (CPack). What changed
    for its users is in changelog.gz.

 -- ${MAINTAINER}  ${_date}
")
gzip_to("${OUT_DIR}/changelog.Debian" "${OUT_DIR}/changelog.Debian.gz")
