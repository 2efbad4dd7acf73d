# Every test ctest lists has a name that says what it is: a parametrised case is
# named after its row (a name generator, or a PrintTo for its parameter), never
# after the bytes of the parameter that gtest prints when it knows no better.
#
#   cmake -DCTEST=ctest -DBUILD_DIR=build/host -P test_names.cmake

execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT listing MATCHES "Total Tests: [1-9]")
  message(FATAL_ERROR "ctest -N in ${BUILD_DIR} failed (${result}):\n${listing}")
endif()
string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" unnamed "${listing}")
if(unnamed)
  list(JOIN unnamed "\n" lines)
  message(FATAL_ERROR
    "Parametrised cases named after their bytes; give their parameter a PrintTo "
    "or the suite a name generator:\n${lines}")
endif()
message(STATUS "Every test name is readable")
