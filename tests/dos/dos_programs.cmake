# DOS programs that the DOSBox tests run beside INTRO.COM, built by the DOS
# build with the same toolchain (included from tests/tests.cmake).

add_dos_program(state_com STATE.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/state.cpp)
add_dos_program(inject_com INJECT.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/inject.cpp)
add_dos_program(probe_com PROBE.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/probe.cpp)
add_boot_image(probe_img PROBE.IMG probe_com)
# Their shared helpers are in tests/support/.
foreach(program state_com inject_com probe_com)
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()

# add_launcher(TARGET FILE.COM CHILD_TARGET CHILD_FILE [DEFINITION...]): FILE.COM,
# the launcher of tests/dos/launch.S carrying CHILD_FILE (any .COM, built by
# CHILD_TARGET), which it starts with garbage in the upper halves of the 32-bit
# registers; the definitions choose what else it does. And FILE.IMG, a boot
# image that runs it.
set(launch_source ${CMAKE_SOURCE_DIR}/tests/dos/launch.S)
function(add_launcher target file child child_file)
  add_dos_program(${target} ${file} ${CMAKE_SOURCE_DIR}/tests/dos/launch.ld ${launch_source})
  target_compile_definitions(${target} PRIVATE "LAUNCH_CHILD=\"${child_file}\"" ${ARGN})
  set_property(SOURCE ${launch_source} APPEND PROPERTY OBJECT_DEPENDS ${child_file})
  add_dependencies(${target} ${child})
  string(REGEX REPLACE "[.]COM$" ".IMG" image ${file})
  add_boot_image(${target}_img ${image} ${target})
endfunction()

# Where INTRO.COM keeps its ScrollerState, for KEYTIME.COM.
set(intro_layout ${CMAKE_CURRENT_BINARY_DIR}/intro_layout.h)
add_custom_command(OUTPUT ${intro_layout}
  COMMAND ${CMAKE_COMMAND} -DMAP=${CMAKE_CURRENT_BINARY_DIR}/INTRO-UNPACKED.COM.map -DOUT=${intro_layout}
          -P ${CMAKE_SOURCE_DIR}/tests/dos/intro_layout.cmake
  DEPENDS intro_com ${CMAKE_SOURCE_DIR}/tests/dos/intro_layout.cmake
  VERBATIM)
add_custom_target(intro_layout DEPENDS ${intro_layout})
set_property(SOURCE ${launch_source} APPEND PROPERTY OBJECT_DEPENDS ${intro_layout})

# DIRTY.COM: INTRO.COM (packed, as users get it: the unpacker leaves the upper
# halves as it found them), and an Esc about 3 s after the start. KEYTIME.COM:
# INTRO.COM, keys at known moments of frames, and a report of each.
add_launcher(dirty_com DIRTY.COM intro_packed ${INTRO_COM} LAUNCH_ESC_TICKS=55)
add_launcher(keytime_com KEYTIME.COM intro_packed ${INTRO_COM}
  "LAUNCH_LAYOUT=\"${intro_layout}\"")
add_dependencies(keytime_com intro_layout)

# The option ROM that makes QEMU's disk service refuse reads a real floppy
# controller or its DMA could not do (its checksum is put in by the test).
add_dos_program(strict_disk_rom STRICT.BIN ${CMAKE_SOURCE_DIR}/tests/dos/strict_disk.ld
  ${CMAKE_SOURCE_DIR}/tests/dos/strict_disk.S)

# The boot sector that tries reads STRICT.ROM must refuse.
add_dos_program(crossing_boot CROSSING.BIN ${INTRO_BOOT_DIR}/boot.ld
  ${CMAKE_SOURCE_DIR}/tests/dos/crossing_boot.S)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CROSSING.IMG
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:crossing_boot> CROSSING.IMG.partial
  COMMAND truncate -s 1474560 CROSSING.IMG.partial
  COMMAND ${CMAKE_COMMAND} -E rename CROSSING.IMG.partial CROSSING.IMG
  DEPENDS crossing_boot
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  COMMENT "Writing CROSSING.IMG"
  VERBATIM)
add_custom_target(crossing_img ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/CROSSING.IMG)

# The head of the images that the unpacking tests pack (tests/dos/unpack_check.cpp).
add_dos_program(dump_com DUMP.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/dump.S)
