# The folder a newcomer opens, build/bin, holds the two programs and the
# examples, nothing else (test and benchmark programs are built elsewhere).
#   cmake -DBIN_DIR=... -DEXPECTED="varnolt;varnolt-check;examples" -P BuildLayout.cmake
file(GLOB entries RELATIVE ${BIN_DIR} ${BIN_DIR}/*)
list(SORT entries)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${BIN_DIR} holds \"${entries}\", expected \"${expected}\"")
endif()
message(STATUS "${BIN_DIR}: ${entries}")
