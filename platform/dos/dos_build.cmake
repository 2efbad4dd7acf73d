# The DOS programs and the boot image, built by a DOS build of their own under
# ${CMAKE_BINARY_DIR}/dos (always with g++, which alone has -m16), for the
# builds that need them: the host build (its DOS tests and its package) and the
# web page (its downloads). Defines the target intro_dos and
# INTRO_DOS_BINARY_DIR, where INTRO.COM and INTRO.IMG are.

include(ExternalProject)
find_program(INTRO_DOS_CXX NAMES g++ REQUIRED)
set(INTRO_DOS_BINARY_DIR ${CMAKE_BINARY_DIR}/dos)
ExternalProject_Add(intro_dos
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${INTRO_DOS_BINARY_DIR}
  CMAKE_ARGS -DINTRO_TARGET=dos -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_COMPILER=${INTRO_DOS_CXX}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${INTRO_DOS_BINARY_DIR}/INTRO.COM ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM
                   ${INTRO_DOS_BINARY_DIR}/picture-place.txt
                   ${INTRO_DOS_BINARY_DIR}/DUMP.COM ${INTRO_DOS_BINARY_DIR}/STATE.COM
                   ${INTRO_DOS_BINARY_DIR}/INJECT.COM ${INTRO_DOS_BINARY_DIR}/INTRO.IMG
                   ${INTRO_DOS_BINARY_DIR}/PROBE.IMG ${INTRO_DOS_BINARY_DIR}/DIRTY.IMG
                   ${INTRO_DOS_BINARY_DIR}/KEYTIME.IMG ${INTRO_DOS_BINARY_DIR}/STRICT.BIN
                   ${INTRO_DOS_BINARY_DIR}/CROSSING.IMG)
