# Writes man1/vxcam.1 from vxcam's own help: help2man takes the overview from
# `vxcam --help` and `--version`, and each command's `--help` goes into a
# COMMANDS section, so the page says what the program says.
#   cmake -DVXCAM=<vxcam> -DHELP2MAN=<help2man> -DOUT=<vxcam.1> -P vxcam-man.cmake
foreach(_required VXCAM HELP2MAN OUT)
  if(NOT ${_required})
    message(FATAL_ERROR "vxcam-man: -D${_required}=... is required")
  endif()
endforeach()

# roff: a backslash is \e, and a line may not start with a dot or a quote.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(_include "[COMMANDS]\n")
foreach(_command grab snap serial list info convert check bench)
  execute_process(COMMAND "${VXCAM}" ${_command} --help
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _help ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "vxcam-man: vxcam ${_command} --help failed (${_rc}): ${_err}")
  endif()
  roff("${_help}" _help)
  string(APPEND _include ".SS ${_command}\n.nf\n${_help}.fi\n")
endforeach()
string(APPEND _include "
[FILES]
.TP
.I <prefix>/lib/vxcamera/vxCam_110d.so
the camera module vxcam loads when neither \\-\\-module nor VXCAM_MODULE names one
.TP
.I <recording>/frames.raw, <recording>/index.csv
a recording made by grab \\-\\-record: the frames' bytes back to back, and one row per frame
(frame, sequence, produced_ns, arrived_ns, width, height, bits, offset, bytes)

[SEE ALSO]
The README of vxcambitflow: the simulated driver's settings (FGSIM_CONFIG), writing a host,
and what the module guarantees.
")

get_filename_component(_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(WRITE "${OUT}.include" "${_include}")
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1
    "--name=command-line host for the vxCam_110d camera module"
    --include=${OUT}.include --output=${OUT} "${VXCAM}"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "vxcam-man: help2man failed (${_rc}): ${_err}")
endif()
