# A run ends by unwinding from the machine (Machine::Stop) through the
# program's own frames, which are built without exceptions: each of them needs
# its unwind table, or the unwinder stops there and the process aborts. Every
# member of the program library with a function carries an .eh_frame.
#
#   cmake -DOBJDUMP=objdump -DLIBRARY=libprogram.a -P program_unwinding.cmake
execute_process(COMMAND ${OBJDUMP} -h -t ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${LIBRARY}")
endif()
# objdump heads each member with "NAME.o:     file format ...".
string(REGEX REPLACE "\n([^\n]+\\.o):[ \t]+file format" "\n@@\\1@@" marked "${table}")
string(REGEX MATCHALL "@@[^@]+@@[^@]*" members "${marked}")
set(checked 0)
set(bare "")
foreach(member IN LISTS members)
  string(REGEX MATCH "^@@([^@]+)@@" name "${member}")
  set(name "${CMAKE_MATCH_1}")
  if(NOT member MATCHES "[ \t]F[ \t]+\\.text")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(NOT member MATCHES "[ \t]\\.eh_frame[ \t]")
    list(APPEND bare "${name}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: no member with a function read (has objdump's output changed?)")
endif()
if(bare)
  list(JOIN bare ", " names)
  message(FATAL_ERROR "without unwind tables, so that a run's end cannot unwind through them: ${names}")
endif()
message(STATUS "all ${checked} members with functions have unwind tables")
