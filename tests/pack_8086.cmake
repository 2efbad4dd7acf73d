# Checks that an object's code is 8086 code: disassembles its code sections and
# refuses every instruction whose opcode came with the 80186 or later (0Fh and
# its two-byte opcodes, 60h-6Fh, C0h, C1h, C8h, C9h, F1h; among them the 386's
# operand, address and FS/GS prefixes) and anything the disassembler cannot
# read.
#
#   cmake -DOBJDUMP=objdump -DOBJECT=com_stub.o -P pack_8086.cmake
#   cmake -DOBJDUMP=objdump -DCXX=g++ -DDIR=WORK -DMODE=self-test -P pack_8086.cmake
#
# The self-test assembles code with one 80186 instruction among 8086 ones and
# expects the check to refuse it, naming it.

function(check_8086 object result)
  execute_process(COMMAND ${OBJDUMP} -d -mi8086 ${object}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE complaint)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}: ${complaint}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(bad)
  set(count 0)
  foreach(line IN LISTS lines)
    # "  1f:	83 e1 01             	and    $0x1,%cx"
    if(NOT line MATCHES "^ *([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$")
      continue()
    endif()
    set(at ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" bytes)
    string(STRIP "${CMAKE_MATCH_3}" text)
    math(EXPR count "${count} + 1")
    string(REPLACE " " ";" bytes "${bytes}")
    set(opcode "")
    foreach(byte IN LISTS bytes)
      if(NOT byte MATCHES "^(26|2e|36|3e|f0|f2|f3)$")
        set(opcode ${byte})
        break()
      endif()
    endforeach()
    if(text MATCHES "\\(bad\\)|\\.byte" OR opcode MATCHES "^(0f|6[0-9a-f]|c0|c1|c8|c9|f1)$")
      list(APPEND bad "${at}: ${text}")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "no instructions in ${object}")
  endif()
  set(${result} "${bad}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "self-test")
  file(MAKE_DIRECTORY "${DIR}")
  file(WRITE "${DIR}/later.S" "        .code16\n        mov %ax, %bx\n        shl $4, %ax\n        ret\n")
  execute_process(COMMAND ${CXX} -m32 -c -o "${DIR}/later.o" "${DIR}/later.S"
    RESULT_VARIABLE status ERROR_VARIABLE complaint)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not assemble the self-test: ${complaint}")
  endif()
  check_8086("${DIR}/later.o" bad)
  if(NOT bad MATCHES "shl +\\$0x4,%ax")
    message(FATAL_ERROR "the check let an 80186 shift through: '${bad}'")
  endif()
  message(STATUS "the check refuses an 80186 instruction: ${bad}")
else()
  check_8086("${OBJECT}" bad)
  if(bad)
    string(REPLACE ";" "\n  " bad "${bad}")
    message(FATAL_ERROR "${OBJECT}: not 8086 code:\n  ${bad}")
  endif()
  message(STATUS "${OBJECT}: 8086 code only")
endif()
