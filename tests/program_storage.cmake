# Every variable of the program lives in the section the platform start-up
# clears before each run (PROGRAM_VARIABLE): a variable in .data or .bss would
# keep its value from one run to the next on the host, where the program can be
# started many times in one process.
#
#   cmake -DOBJDUMP=objdump -DLIBRARY=libintro_program.a -P program_storage.cmake
execute_process(COMMAND ${OBJDUMP} -t ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]* O (\\.data|\\.bss)[^\n]*" stray "${table}")
# The sanitizers' own bookkeeping is not the program's.
list(FILTER stray EXCLUDE REGEX "__(odr_)?asan|__ubsan")
if(stray)
  list(JOIN stray "\n  " lines)
  message(FATAL_ERROR "program variables outside intro_bss (declare them PROGRAM_VARIABLE):\n  ${lines}")
endif()
string(FIND "${table}" " intro_bss" found)
if(found EQUAL -1)
  message(FATAL_ERROR "no program variable in intro_bss: is PROGRAM_VARIABLE still in use?")
endif()
message(STATUS "all program variables are in intro_bss")
