# The packer's library (lib/pack/pack.h) with the unpacker's bytes, in every
# build (pack_com, its command line, is in tools/pack/).
#
# The unpacker (com_stub.S, 8086 code) is assembled with the C preprocessor and
# GNU as, whatever compiler builds the rest, and linked twice with GNU ld, its
# tail at 0 and at 1000h; stub_source.cmake turns the two into com_stub.cpp.
# Debian packages: g++, binutils.

set(INTRO_PACK_DIR ${CMAKE_CURRENT_LIST_DIR})
set(INTRO_STUB_DIR ${CMAKE_BINARY_DIR}/pack)
find_program(INTRO_STUB_CXX NAMES g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(INTRO_STUB_LD NAMES ld.bfd ld NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(INTRO_STUB_OBJCOPY NAMES objcopy NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(INTRO_STUB_OBJDUMP NAMES objdump NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(stub_object ${INTRO_STUB_DIR}/com_stub.o)
set(stub_link ${INTRO_STUB_LD} -m elf_i386 --no-check-sections -T ${INTRO_PACK_DIR}/com_stub.ld)
set(stub_parts)
set(stub_commands)
foreach(link at0 at4096)
  string(SUBSTRING ${link} 2 -1 base)
  set(elf ${INTRO_STUB_DIR}/com_stub-${link}.elf)
  list(APPEND stub_commands
    COMMAND ${stub_link} --defsym=TailBase=${base} -o ${elf} ${stub_object})
  foreach(section head tail fields)
    list(APPEND stub_commands
      COMMAND ${INTRO_STUB_OBJCOPY} -O binary -j .${section} ${elf}
              ${INTRO_STUB_DIR}/${section}-${link}.bin)
  endforeach()
endforeach()
add_custom_command(
  OUTPUT ${INTRO_STUB_DIR}/com_stub.cpp ${stub_object}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_STUB_DIR}
  COMMAND ${INTRO_STUB_CXX} -m32 -Wa,--fatal-warnings -c -o ${stub_object} ${INTRO_PACK_DIR}/com_stub.S
  ${stub_commands}
  COMMAND ${CMAKE_COMMAND}
          -DHEAD0=${INTRO_STUB_DIR}/head-at0.bin -DTAIL0=${INTRO_STUB_DIR}/tail-at0.bin
          -DHEAD1=${INTRO_STUB_DIR}/head-at4096.bin -DTAIL1=${INTRO_STUB_DIR}/tail-at4096.bin
          -DFIELDS=${INTRO_STUB_DIR}/fields-at0.bin -DDELTA=4096
          -DOUTPUT=${INTRO_STUB_DIR}/com_stub.cpp -P ${INTRO_PACK_DIR}/stub_source.cmake
  DEPENDS ${INTRO_PACK_DIR}/com_stub.S ${INTRO_PACK_DIR}/com_stub.ld
          ${INTRO_PACK_DIR}/stub_source.cmake
  COMMENT "Assembling the unpacker of packed .COM files"
  VERBATIM)

add_library(intro_pack STATIC ${INTRO_PACK_DIR}/pack.cpp ${INTRO_PACK_DIR}/picture_place.cpp
            ${INTRO_STUB_DIR}/com_stub.cpp)
target_include_directories(intro_pack PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_pack PRIVATE intro_warnings)
