# The DOS build: INTRO.COM for 16-bit real mode, from the same program sources.
#
# Debian's g++ emits real-mode code with -m16 (32-bit operand and address
# prefixes, so a 386 or later); a linker script lays the image out flat at 100h.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "The DOS build needs g++ (-m16); found ${CMAKE_CXX_COMPILER_ID}")
endif()
if(NOT DEFINED CMAKE_ASM_COMPILER)
  set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
endif()
enable_language(ASM)

set(INTRO_DOS_DIR ${CMAKE_SOURCE_DIR}/platform/dos)

# The host programs of this build (the image writer, the packer) and their
# libraries.
include(${CMAKE_SOURCE_DIR}/lib/lib.cmake)

# Real mode, no run-time library of any kind, nothing that needs one, and as
# small as it goes: the whole program is optimised as one unit (-flto), data is
# not padded beyond what its type needs, the stack is kept 4-byte aligned, and
# two optimisations that make this code longer (hoisting loop invariants and
# common code into registers, which the port and BIOS calls then have to
# shuffle) are off; each function gets a section of its own, so that the linker
# script can put RunIntro() right after the start-up, which runs on into it; the
# assembler's warnings are errors. -Os is set here whatever the build type: the inline
# assembly of platform_impl.h relies on optimisation to see constants.
set(INTRO_DOS_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-pic -fno-builtin
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -fomit-frame-pointer -mpreferred-stack-boundary=2 -malign-data=abi -flto
  -fno-code-hoisting -fno-move-loop-invariants -ffunction-sections -Wa,--fatal-warnings)
set(INTRO_DOS_LINK_FLAGS ${INTRO_DOS_FLAGS}
  -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none -Wl,-m,elf_i386)

# add_dos_program(TARGET FILE.COM LINKER_SCRIPT sources...): one flat .COM.
function(add_dos_program target file script)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE
    ${INTRO_DOS_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${INTRO_FREESTANDING_FLAGS}>)
  target_link_libraries(${target} PRIVATE intro_warnings)
  target_link_options(${target} PRIVATE ${INTRO_DOS_LINK_FLAGS}
    -Wl,-T,${script} -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${file}.map)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file} LINK_DEPENDS ${script})
endfunction()

# The program as it runs: INTRO-UNPACKED.COM, for debugging.
add_dos_program(intro_com INTRO-UNPACKED.COM ${INTRO_DOS_DIR}/intro.ld
  ${INTRO_DOS_DIR}/start.S ${INTRO_PROGRAM_SOURCES} ${INTRO_PICTURE_CPP})
target_include_directories(intro_com PRIVATE ${CMAKE_SOURCE_DIR} ${INTRO_DOS_DIR})

# The compiler's real-mode code is 386 code; on its way from the link-time
# compilation (one partition) to the assembler it is lowered to 8086 code by
# tools/lower86/lower86.py, which gcc runs in place of `as` (-B): it keeps the
# compiler's assembly and the lowered one beside the program
# (INTRO-UNPACKED.COM.compiled.s, .lowered.s), fails on any form it cannot
# lower, naming it and its line, and the assembler then takes the lowered code
# under `.arch i8086` with its warnings as errors. start.S is 8086 code as
# written.
find_program(INTRO_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(INTRO_PYTHON3 NAMES python3 REQUIRED)
find_program(INTRO_DOS_AS NAMES as REQUIRED)
set(INTRO_LOWER86 ${CMAKE_SOURCE_DIR}/tools/lower86/lower86.py)
set(INTRO_LOWER86_DIR ${CMAKE_CURRENT_BINARY_DIR}/lower86)
file(WRITE ${INTRO_LOWER86_DIR}/as.in
  "#!/bin/sh\n"
  "exec \"${INTRO_PYTHON3}\" \"${INTRO_LOWER86}\" --as \"${INTRO_DOS_AS}\" "
  "--keep \"${CMAKE_CURRENT_BINARY_DIR}/INTRO-UNPACKED.COM\" -- \"$@\"\n")
file(COPY_FILE ${INTRO_LOWER86_DIR}/as.in ${INTRO_LOWER86_DIR}/as ONLY_IF_DIFFERENT)
file(CHMOD ${INTRO_LOWER86_DIR}/as PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
target_link_options(intro_com PRIVATE -B${INTRO_LOWER86_DIR}/ -flto-partition=one)
set_property(TARGET intro_com APPEND PROPERTY LINK_DEPENDS ${INTRO_LOWER86})
# The picture in a section of its own (intro.ld), whose place the link map shows.
# So are the credit lines (app/run_intro.cpp).
set_source_files_properties(${INTRO_PICTURE_CPP} ${CMAKE_SOURCE_DIR}/app/run_intro.cpp
                            PROPERTIES COMPILE_DEFINITIONS INTRO_PICTURE_SECTION)

# The size of the program beyond the picture, after every build.
add_custom_command(TARGET intro_com POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DCOM=$<TARGET_FILE:intro_com> -DPICTURE_BYTES=12000
          -P ${INTRO_DOS_DIR}/report_size.cmake
  VERBATIM)

# INTRO.COM, what users get: the program packed with its unpacker (lib/pack),
# at most 4096 bytes, or the build fails; and beside it picture-place.txt, where
# the image carries the picture (lib/pack/picture_place.h), with the CRC-32s
# of the boot sector and the resident DOS that INTRO.IMG is made of.
set(INTRO_COM ${CMAKE_CURRENT_BINARY_DIR}/INTRO.COM)
set(INTRO_PICTURE_PLACE ${CMAKE_CURRENT_BINARY_DIR}/picture-place.txt)
add_custom_command(OUTPUT ${INTRO_COM} ${INTRO_PICTURE_PLACE}
  COMMAND ${CMAKE_COMMAND} -DPACK=$<TARGET_FILE:pack_com> -DIMAGE=$<TARGET_FILE:intro_com>
          -DMAP=${CMAKE_CURRENT_BINARY_DIR}/INTRO-UNPACKED.COM.map -DPICTURE=${INTRO_PICTURE_BIN}
          -DOUTPUT=${INTRO_COM} -DRECORD=${INTRO_PICTURE_PLACE} -DLIMIT=4096
          -DBOOT=$<TARGET_FILE:boot_sector> -DDOS=$<TARGET_FILE:resident_dos>
          -P ${INTRO_DOS_DIR}/pack_intro.cmake
  DEPENDS intro_com pack_com boot_sector resident_dos ${INTRO_DOS_DIR}/pack_intro.cmake
          ${INTRO_PICTURE_BIN}
  COMMENT "Packing INTRO.COM"
  VERBATIM)
add_custom_target(intro_packed ALL DEPENDS ${INTRO_COM})

# The bootable floppy image.
include(${CMAKE_SOURCE_DIR}/platform/dos/boot/boot.cmake)
