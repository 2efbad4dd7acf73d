# DOS programs that the DOSBox tests run beside INTRO.COM, built by the DOS
# build with the same toolchain (included from platform/dos/dos.cmake).

add_dos_program(state_com STATE.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/state.cpp)
add_dos_program(inject_com INJECT.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/inject.cpp)
add_dos_program(probe_com PROBE.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/probe.cpp)
add_boot_image(probe_img PROBE.IMG probe_com)
# The head of the images that the unpacking tests pack (tests/dos/unpack_check.cpp).
add_dos_program(dump_com DUMP.COM ${INTRO_DOS_DIR}/intro.ld ${CMAKE_SOURCE_DIR}/tests/dos/dump.S)
