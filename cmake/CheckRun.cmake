# The one step of the check scripts (cmake -P): runs a command, ends the check
# with what it printed when it fails, and leaves its standard output in
# LAST_OUTPUT. Each script sets CHECK_NAME, the first word of its messages.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${CHECK_NAME}: ${what} failed (${_rc})\n${_out}\n${_err}")
  endif()
  set(LAST_OUTPUT "${_out}" PARENT_SCOPE)
endfunction()
