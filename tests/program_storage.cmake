# Every variable of the program lives in the section the platform start-up
# clears before each run (PROGRAM_VARIABLE): a variable in .data or .bss would
# keep its value from one run to the next on the host, where the program can be
# started many times in one process. The library also holds the binding of the
# platform to the machine (runtime, program_variables), whose state is not
# the program's and is set up by the start-up itself: its members are left out.
#
#   cmake -DOBJDUMP=objdump -DLIBRARY=libprogram.a -P program_storage.cmake
execute_process(COMMAND ${OBJDUMP} -t ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
# objdump heads each member's symbols with "NAME.o:     file format ...".
string(REGEX REPLACE "\n([^\n]+\\.o):[ \t]+file format" "\n@@\\1@@" marked "${table}")
string(REGEX MATCHALL "@@[^@]+@@[^@]*" members "${marked}")
set(program_table "")
set(binding_members 0)
foreach(member IN LISTS members)
  if(member MATCHES "^@@(runtime|program_variables)\\.cpp\\.o@@")
    math(EXPR binding_members "${binding_members} + 1")
  else()
    string(APPEND program_table "${member}")
  endif()
endforeach()
if(NOT binding_members EQUAL 2)
  message(FATAL_ERROR "${LIBRARY}: expected the binding's two members (runtime, program_variables), found ${binding_members}")
endif()
string(REGEX MATCHALL "[^\n]* O (\\.data|\\.bss)[^\n]*" stray "${program_table}")
# The sanitizers' own bookkeeping is not the program's.
list(FILTER stray EXCLUDE REGEX "__(odr_)?asan|__ubsan")
if(stray)
  list(JOIN stray "\n  " lines)
  message(FATAL_ERROR "program variables outside intro_bss (declare them PROGRAM_VARIABLE):\n  ${lines}")
endif()
string(FIND "${program_table}" " intro_bss" found)
if(found EQUAL -1)
  message(FATAL_ERROR "no program variable in intro_bss: is PROGRAM_VARIABLE still in use?")
endif()
message(STATUS "all program variables are in intro_bss")
