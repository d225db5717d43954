# Writes man1/vxview.1 from vxview's own help: help2man takes the page from
# `vxview --help` and `--version`, which need no display, so the page says what
# the program says.
#   cmake -DVXVIEW=<vxview> -DHELP2MAN=<help2man> -DOUT=<vxview.1> -P vxview-man.cmake
foreach(_required VXVIEW HELP2MAN OUT)
  if(NOT ${_required})
    message(FATAL_ERROR "vxview-man: -D${_required}=... is required")
  endif()
endforeach()

get_filename_component(_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(WRITE "${OUT}.include" "[FILES]
.TP
.I ~/.config/vxcambitflow/vxview.ini
what vxview remembers between runs: the window's size and place, each board's levels, the folders of
Snap and Record
.TP
.I <prefix>/lib/vxcamera/vxCam_110d.so
the camera module vxview loads when neither \\-\\-module nor VXCAM_MODULE names one

[SEE ALSO]
.BR vxcam (1);
the README of vxcambitflow: the simulated driver's settings (FGSIM_CONFIG) and what the module guarantees.
")
# help2man runs the program; no display is needed for --help and --version.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1
    "--name=live view of cameras through the vxCam_110d camera module"
    --include=${OUT}.include --output=${OUT} "${VXVIEW}"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "vxview-man: help2man failed (${_rc}): ${_err}")
endif()
