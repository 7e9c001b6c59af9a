# cmake -DRUNNER=path -DDATA=path [-DEMULATOR=program] -P expect_failure.cmake
# Passes when the runner reports the data's one wrong case: exit status 1, a
# FAIL line, and "1 passed, 1 failed" as its last line. EMULATOR, when given,
# runs the runner (a cross build's runner under Wine).
execute_process(COMMAND ${EMULATOR} "${RUNNER}" "${DATA}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "exit status ${status}, expected 1")
endif()
if(NOT out MATCHES "(^|\n)FAIL ")
  message(FATAL_ERROR "no FAIL line")
endif()
if(NOT out MATCHES "(^|\n)1 passed, 1 failed\n$")
  message(FATAL_ERROR "the last line is not \"1 passed, 1 failed\"")
endif()
