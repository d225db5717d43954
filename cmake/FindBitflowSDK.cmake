# Finds the frame grabber vendor's SDK for VXCAM_PLATFORM=vendor: the Bi
# (buffer interface), Ci (camera interface) and Camera Link serial libraries,
# and the folders of their headers.
#
# Looks only in VXCAM_SDK_ROOT when it is set (include, Include, inc and lib,
# lib64, Lib, Lib/x64, lib/x64 under it), else in the usual places. The file
# names differ between SDK releases and platforms, so they are cache variables:
#   BITFLOW_BI_HEADER, BITFLOW_CI_HEADER, BITFLOW_SERIAL_HEADER
#       a header of each library (BiApi.h, CiApi.h, clallserial.h)
#   BITFLOW_BI_NAMES, BITFLOW_CI_NAMES, BITFLOW_SERIAL_NAMES
#       the names find_library tries for each (Bid, Cid, clallserial)
# On Windows find_library finds the import libraries (.lib); the DLLs are found
# at run time on the PATH, where the vendor's installer puts them.
#
# Gives BitflowSDK_FOUND, BitflowSDK_INCLUDE_DIRS, BitflowSDK_LIBRARIES and the
# imported targets BitflowSDK::Bi, BitflowSDK::Ci and BitflowSDK::Serial.
set(BITFLOW_BI_HEADER "BiApi.h" CACHE STRING "A header of the vendor's Bi library")
set(BITFLOW_CI_HEADER "CiApi.h" CACHE STRING "A header of the vendor's Ci library")
set(BITFLOW_SERIAL_HEADER "clallserial.h" CACHE STRING "A header of the vendor's Camera Link serial library")
set(BITFLOW_BI_NAMES "Bid" CACHE STRING "Names of the vendor's Bi library (find_library NAMES)")
set(BITFLOW_CI_NAMES "Cid" CACHE STRING "Names of the vendor's Ci library (find_library NAMES)")
set(BITFLOW_SERIAL_NAMES "clallserial" CACHE STRING "Names of the vendor's Camera Link serial library")

if(VXCAM_SDK_ROOT)
  # A root given is the SDK to use: nothing else is searched, and it is not
  # looked for inside a cross-compiler's sysroot.
  set(_bitflow_where PATHS "${VXCAM_SDK_ROOT}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  set(_bitflow_where "")
endif()

set(BitflowSDK_INCLUDE_DIRS "")
set(BitflowSDK_LIBRARIES "")
set(_bitflow_required "")
foreach(_part BI CI SERIAL)
  find_path(BitflowSDK_${_part}_INCLUDE_DIR NAMES ${BITFLOW_${_part}_HEADER} ${_bitflow_where}
    PATH_SUFFIXES include Include inc)
  find_library(BitflowSDK_${_part}_LIBRARY NAMES ${BITFLOW_${_part}_NAMES} ${_bitflow_where}
    PATH_SUFFIXES lib lib64 Lib Lib64 Lib/x64 lib/x64)
  list(APPEND _bitflow_required BitflowSDK_${_part}_INCLUDE_DIR BitflowSDK_${_part}_LIBRARY)
  list(APPEND BitflowSDK_INCLUDE_DIRS "${BitflowSDK_${_part}_INCLUDE_DIR}")
  list(APPEND BitflowSDK_LIBRARIES "${BitflowSDK_${_part}_LIBRARY}")
endforeach()
list(REMOVE_DUPLICATES BitflowSDK_INCLUDE_DIRS)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BitflowSDK REQUIRED_VARS ${_bitflow_required}
  REASON_FAILURE_MESSAGE "looked in VXCAM_SDK_ROOT='${VXCAM_SDK_ROOT}' for the headers ${BITFLOW_BI_HEADER}, ${BITFLOW_CI_HEADER}, ${BITFLOW_SERIAL_HEADER} and the libraries ${BITFLOW_BI_NAMES}, ${BITFLOW_CI_NAMES}, ${BITFLOW_SERIAL_NAMES} (set the BITFLOW_* cache variables to your SDK's names)")

if(BitflowSDK_FOUND)
  foreach(_part Bi Ci Serial)
    string(TOUPPER ${_part} _upper)
    if(NOT TARGET BitflowSDK::${_part})
      add_library(BitflowSDK::${_part} UNKNOWN IMPORTED)
      set_target_properties(BitflowSDK::${_part} PROPERTIES
        IMPORTED_LOCATION "${BitflowSDK_${_upper}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${BitflowSDK_${_upper}_INCLUDE_DIR}")
    endif()
  endforeach()
endif()
mark_as_advanced(BitflowSDK_BI_INCLUDE_DIR BitflowSDK_CI_INCLUDE_DIR BitflowSDK_SERIAL_INCLUDE_DIR
  BitflowSDK_BI_LIBRARY BitflowSDK_CI_LIBRARY BitflowSDK_SERIAL_LIBRARY)
