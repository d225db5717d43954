# The way to a real frame grabber, proven without one: lays fgsim out as a
# vendor SDK folder under other names, configures a second build of this
# source tree with VXCAM_PLATFORM=vendor against it, and runs that build's own
# programs (never the first build's) on it: its tests, vxcam list, info, grab
# with a recording, serial and snap, the refusal of --sim, and a vxview
# screenshot. The test suite runs it:
#   cmake -DSOURCE_DIR=.. -DWORK_DIR=.. -DFGSIM_LIBRARY=.. -DFGSIM_RUNTIME=.. [-DWITH_VXVIEW=1]
#         [-DGENERATOR=..] [-DCXX_COMPILER=..] [-DQT5_DIR=..]
#         [-DTOOLCHAIN_FILE=.. -DPREFIX_PATH=a|b -DEMULATOR=..] -P cmake/CheckVendorBuild.cmake
# FGSIM_LIBRARY is the file a program links (libfgsim.so, or on Windows the
# import library libfgsim.dll.a). Its copies keep naming fgsim's own file
# inside (its soname, or the DLL its import library names), and FGSIM_RUNTIME,
# that file, goes into the SDK folder as a vendor's library file does: the
# programs of the vendor build find it where the vendor's libraries are found
# (the loader's path, LD_LIBRARY_PATH, or on Windows the PATH).
cmake_minimum_required(VERSION 3.16)
foreach(_required SOURCE_DIR WORK_DIR FGSIM_LIBRARY FGSIM_RUNTIME)
  if(NOT ${_required})
    message(FATAL_ERROR "check-vendor: -D${_required}=... is required")
  endif()
endforeach()

set(CHECK_NAME check-vendor)
include(${CMAKE_CURRENT_LIST_DIR}/CheckRun.cmake)

# The SDK: headers and libraries under names that are neither fgsim's nor the
# Find module's defaults, in folders the Find module must look into.
set(_sdk "${WORK_DIR}/sdk")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${_sdk}/inc" "${_sdk}/lib64" "${_sdk}/bin")
set(_headers biapi.h:simbi.h ciapi.h:simci.h clserial.h:simserial.h)
foreach(_pair IN LISTS _headers)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  configure_file("${SOURCE_DIR}/src/fgsim/include/bfsdk/${_from}" "${_sdk}/inc/${_to}" COPYONLY)
endforeach()
get_filename_component(_name "${FGSIM_LIBRARY}" NAME)
string(REGEX REPLACE "^libfgsim" "" _suffix "${_name}")  # .so, .dll.a
foreach(_library simbi simci simserial)
  configure_file("${FGSIM_LIBRARY}" "${_sdk}/lib64/lib${_library}${_suffix}" COPYONLY)
endforeach()
get_filename_component(_runtime "${FGSIM_RUNTIME}" NAME)
if(_runtime MATCHES "\\.dll$")
  configure_file("${FGSIM_RUNTIME}" "${_sdk}/bin/${_runtime}" COPYONLY)
  set(_with_sdk ${CMAKE_COMMAND} -E env "WINEPATH=Z:${_sdk}/bin")
else()
  configure_file("${FGSIM_RUNTIME}" "${_sdk}/lib64/${_runtime}" COPYONLY)
  set(_with_sdk ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${_sdk}/lib64")
endif()

set(_build "${WORK_DIR}/build")
string(REPLACE "|" ";" _prefixes "${PREFIX_PATH}")
file(WRITE "${WORK_DIR}/cache.cmake" "set(CMAKE_PREFIX_PATH \"${_prefixes}\" CACHE STRING \"\")\n")
set(_configure -C "${WORK_DIR}/cache.cmake" -S "${SOURCE_DIR}" -B "${_build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DVXCAM_PLATFORM=vendor "-DVXCAM_SDK_ROOT=${_sdk}"
  -DBITFLOW_BI_HEADER=simbi.h -DBITFLOW_CI_HEADER=simci.h -DBITFLOW_SERIAL_HEADER=simserial.h
  -DBITFLOW_BI_NAMES=simbi -DBITFLOW_CI_NAMES=simci -DBITFLOW_SERIAL_NAMES=simserial)
if(GENERATOR)
  list(APPEND _configure -G "${GENERATOR}")
endif()
if(TOOLCHAIN_FILE)
  list(APPEND _configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
elseif(CXX_COMPILER)
  list(APPEND _configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(QT5_DIR)
  list(APPEND _configure "-DQt5_DIR=${QT5_DIR}")
endif()
run("configure the vendor build" ${CMAKE_COMMAND} ${_configure})
if(NOT LAST_OUTPUT MATCHES "the vendor's SDK \\(([^)]*)\\)")
  message(FATAL_ERROR "check-vendor: the vendor build did not find the SDK:\n${LAST_OUTPUT}")
endif()
foreach(_library simbi simci simserial)
  string(FIND "${CMAKE_MATCH_1}" "${_sdk}/lib64/lib${_library}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "check-vendor: lib${_library} not among the SDK libraries found: ${CMAKE_MATCH_1}")
  endif()
endforeach()
# The build runs programs of its own (the man page, the tests' discovery): they find the SDK as a user's do.
run("build the vendor module, vxcam, vxview and their tests" ${_with_sdk} ${CMAKE_COMMAND} --build "${_build}")

# fgsim is neither built there nor linked by name: the programs link the SDK's files.
file(GLOB_RECURSE _fgsim_files "${_build}/bin/*fgsim*" "${_build}/lib/*fgsim*")
if(_fgsim_files)
  message(FATAL_ERROR "check-vendor: the vendor build made fgsim: ${_fgsim_files}")
endif()
file(GLOB _modules "${_build}/lib/vxCam_110d.*")
list(FILTER _modules INCLUDE REGEX "\\.(so|dll)$")
file(GLOB _vxcam "${_build}/bin/vxcam" "${_build}/bin/vxcam.exe")
file(GLOB _vxview "${_build}/bin/vxview" "${_build}/bin/vxview.exe")
if(NOT _modules OR NOT _vxcam)
  message(FATAL_ERROR "check-vendor: the vendor build made no module in ${_build}/lib or no vxcam in ${_build}/bin")
endif()
if(WITH_VXVIEW AND NOT _vxview)
  message(FATAL_ERROR "check-vendor: the vendor build made no vxview in ${_build}/bin")
endif()

run("the vendor build's tests" ${_with_sdk} ${CMAKE_CTEST_COMMAND} --test-dir "${_build}" --output-on-failure)

# Each program run: the SDK found, the simulated boards set by the driver's own
# configuration (as a real driver reads its camera file), and no module named,
# so vxcam takes the one beside it.
set(_board_settings "boards=2 width=64 height=48 fps=200")
set(_env ${_with_sdk} "FGSIM_CONFIG=${_board_settings}" --unset=VXCAM_MODULE)
function(expect what pattern)
  if(NOT LAST_OUTPUT MATCHES "${pattern}")
    message(FATAL_ERROR "check-vendor: ${what}: no match for '${pattern}' in:\n${LAST_OUTPUT}")
  endif()
endfunction()

run("vxcam info" ${_env} ${EMULATOR} ${_vxcam} info)
get_filename_component(_module_name "${_modules}" NAME)
get_filename_component(_work_name "${WORK_DIR}" NAME)
string(REPLACE "." "\\." _module_pattern "${_work_name}/build/lib/${_module_name}")
expect("vxcam info loads the vendor build's module" "module +[^\n]*${_module_pattern}\n")

run("vxcam list" ${_env} ${EMULATOR} ${_vxcam} list)
expect("vxcam list counts through the board search" "boards of type 0: 2 \\(found by the driver's board search\\)")
expect("vxcam list describes each board" "board 1: 64x48, 8 bits, 3072 bytes a frame, serial port 1\n")

set(_record "${WORK_DIR}/record")
run("vxcam grab" ${_env} ${EMULATOR} ${_vxcam} grab --frames 20 --record "${_record}")
expect("vxcam grab delivers" "frames delivered +20 of 20 asked")
expect("vxcam grab records" "recorded +20 frames into ")
# On the vendor's platform a frame carries no stamp and the driver counts no lost frames for a host.
expect("vxcam grab says what it cannot measure" "latency +not measured \\(the frame carries no stamp\\)")
expect("vxcam grab says what it cannot count" "lost by the board +not measured")
file(STRINGS "${_record}/index.csv" _rows)
list(LENGTH _rows _count)
if(NOT _count EQUAL 21)
  message(FATAL_ERROR "check-vendor: the recording's index has ${_count} rows, not a header and 20 frames")
endif()

run("vxcam serial" ${_env} ${EMULATOR} ${_vxcam} serial "S?" "M=1")
expect("vxcam serial has the camera's replies" "S\\?\\\\r +->  0\\\\r  \\(status 0\\)")

run("vxcam snap" ${_env} ${EMULATOR} ${_vxcam} snap --save "${WORK_DIR}/snap.png")
expect("vxcam snap takes a frame through the copy plug-in" "snap 1  [^\n]*snap.png \\(64x48, 8-bit grey")

execute_process(COMMAND ${_env} ${EMULATOR} ${_vxcam} grab --frames 1 --sim "fps=10"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err OUTPUT_QUIET)
if(NOT _rc EQUAL 2 OR NOT _err MATCHES "vxcam: --sim: this build drives the vendor's frame grabber driver")
  message(FATAL_ERROR "check-vendor: --sim on the vendor's platform was not refused with the reason (${_rc}):\n${_err}")
endif()

if(_vxview)
  set(_shot "${WORK_DIR}/vxview.png")
  run("vxview screenshot" ${_with_sdk} "FGSIM_CONFIG=${_board_settings}" QT_QPA_PLATFORM=offscreen
    --unset=VXCAM_MODULE ${EMULATOR} ${_vxview} --board 0 --board 1
    --screenshot "${_shot}" --seconds 1)
  file(READ "${_shot}" _magic LIMIT 4 HEX)
  if(NOT _magic STREQUAL "89504e47")
    message(FATAL_ERROR "check-vendor: vxview wrote no PNG screenshot to ${_shot}")
  endif()
endif()
message(STATUS "check-vendor: the vendor build for the SDK in ${_sdk} ran its tests, vxcam list, info, grab, "
  "serial and snap, and vxview where built")

# vxcam check on the vendor's platform, the vendor build's own: every case that
# needs no simulator runs and passes (the geometry against the driver's board
# inquiry); the reconnect (an offset test pattern) and the default serial
# query are the simulator's and are skipped with the reason, and what needs a
# stamp is not measured. With a text of the user's, the serial case runs too.
set(_junit "${WORK_DIR}/check.xml")
run("vxcam check" ${_env} ${EMULATOR} ${_vxcam} check --seconds 1 --junit "${_junit}")
expect("vxcam check passes what needs no simulator" "\n22 passed, 0 failed, 2 skipped\n")
expect("vxcam check skips the reconnect with the reason"
  "\nskip  test-mode-reconnect [^\n]*needs a camera whose first test pattern is offset")
expect("vxcam check skips the serial query with the reason" "\nskip  serial-round-trip [^\n]*no --serial-text")
expect("vxcam check measures no sequence without a stamp"
  "\npass  steady-rate [^\n]*sequence not measured \\(the frames carry no stamp\\)")
expect("vxcam check compares the geometry with the board's inquiry" "\npass  frame-geometry [^\n]*as the board reports")
file(READ "${_junit}" _junit_text)
string(REGEX MATCHALL "<testcase " _junit_cases "${_junit_text}")
list(LENGTH _junit_cases _junit_count)
if(NOT _junit_count EQUAL 24 OR NOT _junit_text MATCHES "skipped=\"2\"")
  message(FATAL_ERROR "check-vendor: vxcam check's JUnit report has ${_junit_count} test cases, not 24 with 2 skipped")
endif()
run("vxcam check, serial" ${_env} ${EMULATOR} ${_vxcam} check --case serial-round-trip --serial-text "V=7"
  --serial-expect "OK\\r")
expect("vxcam check's serial case with the user's text" "\npass  serial-round-trip [^\n]*'V=7\\\\r' -> 'OK\\\\r'")
message(STATUS "check-vendor: the vendor build's vxcam check passed 22 cases and skipped 2 with the reason")
