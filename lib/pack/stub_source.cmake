# Writes com_stub.cpp: the unpacker's head and tail as linked with the tail at
# 0, and the words that hold the tail's address, found by comparing that link
# with one that has the tail at DELTA.
#
#   cmake -DHEAD0=head.bin -DTAIL0=tail.bin -DHEAD1=head-moved.bin
#         -DTAIL1=tail-moved.bin -DFIELDS=fields.bin -DDELTA=4096
#         -DOUTPUT=com_stub.cpp -P stub_source.cmake

# The bytes of a file as a list of numbers.
function(read_bytes path out)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" length)
  set(bytes)
  if(length GREATER 0)
    math(EXPR last "${length} / 2 - 1")
    foreach(i RANGE ${last})
      math(EXPR at "${i} * 2")
      string(SUBSTRING "${hex}" ${at} 2 byte)
      math(EXPR value "0x${byte}")
      list(APPEND bytes ${value})
    endforeach()
  endif()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The offsets of the words that moved by DELTA (ADD) or by -DELTA (SUBTRACT).
function(find_relocations name before after add subtract)
  list(LENGTH before length)
  list(LENGTH after moved_length)
  if(NOT length EQUAL moved_length)
    message(FATAL_ERROR "the ${name} is ${length} bytes in one link, ${moved_length} in the other")
  endif()
  math(EXPR high_step "(${DELTA} >> 8) & 255")
  math(EXPR low_step "${DELTA} & 255")
  math(EXPR high_back "256 - ${high_step}")
  if(NOT low_step EQUAL 0 OR high_step EQUAL 0 OR high_step EQUAL 128)
    message(FATAL_ERROR "DELTA must be a multiple of 256 that changes a word's high byte")
  endif()
  set(added)
  set(taken)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      list(GET before ${i} b)
      list(GET after ${i} a)
      if(NOT a EQUAL b)
        math(EXPR step "(${a} - ${b} + 256) & 255")
        math(EXPR word "${i} - 1")
        if(i EQUAL 0)
          message(FATAL_ERROR "the ${name}'s first byte differs between the links")
        endif()
        list(GET before ${word} low_before)
        list(GET after ${word} low_after)
        if(NOT low_before EQUAL low_after)
          message(FATAL_ERROR "the ${name}'s word at ${word} moved by other than the tail")
        endif()
        if(step EQUAL high_step)
          list(APPEND added ${word})
        elseif(step EQUAL high_back)
          list(APPEND taken ${word})
        else()
          message(FATAL_ERROR "the ${name}'s word at ${word} moved by other than the tail")
        endif()
      endif()
    endforeach()
  endif()
  set(${add} "${added}" PARENT_SCOPE)
  set(${subtract} "${taken}" PARENT_SCOPE)
endfunction()

function(cpp_list values out)
  string(REPLACE ";" ", " text "${values}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The bytes, 16 to a line.
function(cpp_bytes values out)
  set(text "")
  set(n 0)
  foreach(value IN LISTS values)
    math(EXPR column "${n} % 16")
    if(column EQUAL 0)
      string(APPEND text "\n   ")
    endif()
    string(APPEND text " ${value},")
    math(EXPR n "${n} + 1")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_bytes("${HEAD0}" head)
read_bytes("${TAIL0}" tail)
read_bytes("${HEAD1}" head_moved)
read_bytes("${TAIL1}" tail_moved)
read_bytes("${FIELDS}" fields)
find_relocations(head "${head}" "${head_moved}" head_add head_subtract)
find_relocations(tail "${tail}" "${tail_moved}" tail_add tail_subtract)
if(head_subtract)
  message(FATAL_ERROR "the head refers to the tail's address other than by adding it")
endif()

list(LENGTH fields field_bytes)
if(NOT field_bytes EQUAL 8)
  message(FATAL_ERROR "the fields are ${field_bytes} bytes, not 8")
endif()
set(words)
foreach(i 0 2 4 6)
  math(EXPR j "${i} + 1")
  list(GET fields ${i} low)
  list(GET fields ${j} high)
  math(EXPR word "${low} + ${high} * 256")
  list(APPEND words ${word})
endforeach()
list(GET words 0 need_field)
list(GET words 1 count_field)
list(GET words 2 end_field)
list(GET words 3 work_bytes)
math(EXPR need_field "${need_field} - 256")
math(EXPR count_field "${count_field} - 256")

cpp_bytes("${head}" head_text)
cpp_bytes("${tail}" tail_text)
cpp_list("${head_add}" head_add_text)
cpp_list("${tail_add}" tail_add_text)
cpp_list("${tail_subtract}" tail_subtract_text)
foreach(name head_add_text tail_add_text tail_subtract_text)
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "no relocation found for ${name}: the links did not move the tail")
  endif()
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from lib/pack/com_stub.S by lib/pack/stub_source.cmake.
#include \"lib/pack/com_stub.h\"

namespace pack {
namespace {

const uint8_t HeadBytes[] = {${head_text}
};
const uint8_t TailBytes[] = {${tail_text}
};
const uint16_t HeadAdd[] = {${head_add_text}};
const uint16_t TailAdd[] = {${tail_add_text}};
const uint16_t TailSubtract[] = {${tail_subtract_text}};

}  // namespace

const StubImage Stub = {HeadBytes, TailBytes, HeadAdd, TailAdd, TailSubtract,
                        ${need_field}, ${count_field}, ${end_field}, ${work_bytes}};

}  // namespace pack
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
