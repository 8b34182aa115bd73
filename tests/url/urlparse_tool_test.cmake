# Runs zorvo-urlparse on INPUT and compares its standard output with EXPECTED.
# EMULATOR runs a cross-built tool (Wine); Windows writes lines ending in CR LF.
execute_process(COMMAND ${EMULATOR} ${TOOL} INPUT_FILE ${INPUT} OUTPUT_VARIABLE actual RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" actual "${actual}")
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zorvo-urlparse exited with ${status}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "zorvo-urlparse wrote:\n${actual}\nexpected:\n${expected}")
endif()
