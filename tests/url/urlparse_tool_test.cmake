# Runs zorvo-urlparse on INPUT and compares its standard output with EXPECTED.
execute_process(COMMAND ${TOOL} INPUT_FILE ${INPUT} OUTPUT_VARIABLE actual RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zorvo-urlparse exited with ${status}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "zorvo-urlparse wrote:\n${actual}\nexpected:\n${expected}")
endif()
