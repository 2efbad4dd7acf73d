# The DOSBox tests of INTRO.COM (included from platform/host/host.cmake).
#
# The DOS programs are built by a DOS build of their own under
# ${CMAKE_BINARY_DIR}/dos (always with g++, which alone has -m16); dos_check
# judges the runs; run_dosbox.sh runs DOSBox, headless or on an Xvfb server of
# its own. Debian packages: dosbox, xvfb, xdotool, imagemagick.

option(INTRO_DOSBOX_TESTS "Run INTRO.COM in DOSBox as part of the tests" ON)

include(ExternalProject)
find_program(INTRO_DOS_CXX NAMES g++ REQUIRED)
set(INTRO_DOS_BINARY_DIR ${CMAKE_BINARY_DIR}/dos)
ExternalProject_Add(intro_dos
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${INTRO_DOS_BINARY_DIR}
  CMAKE_ARGS -DINTRO_TARGET=dos -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_COMPILER=${INTRO_DOS_CXX}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${INTRO_DOS_BINARY_DIR}/INTRO.COM ${INTRO_DOS_BINARY_DIR}/STATE.COM
                   ${INTRO_DOS_BINARY_DIR}/INJECT.COM)

add_library(dos_check_lib STATIC
  ${CMAKE_SOURCE_DIR}/tests/dos/dos_state.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/screenshot.cpp)
target_include_directories(dos_check_lib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(dos_check_lib PUBLIC intro_render PNG::PNG)

add_executable(dos_check ${CMAKE_SOURCE_DIR}/tests/dos/dos_check.cpp)
target_link_libraries(dos_check PRIVATE dos_check_lib)

# The judging itself, on records and images made here.
add_executable(dos_check_tests ${CMAKE_SOURCE_DIR}/tests/dos/dos_check_test.cpp)
target_link_libraries(dos_check_tests PRIVATE dos_check_lib GTest::gtest GTest::gtest_main)
gtest_discover_tests(dos_check_tests DISCOVERY_TIMEOUT 60)

# The frames the screenshots are compared with are the host intro's frames, on
# each adapter.
foreach(adapter vga ega)
  set(dir ${CMAKE_BINARY_DIR}/dosbox/host-${adapter}-frames)
  set(snapshots)
  set(snapshot_args)
  foreach(frame RANGE 70 77)
    list(APPEND snapshot_args --snapshot=${frame}:${dir}/frame${frame}.png)
    list(APPEND snapshots ${frame}:${dir}/frame${frame}.png)
  endforeach()
  add_test(NAME dosbox.host-${adapter}-frames
    COMMAND ${CMAKE_COMMAND}
            -DINTRO=$<TARGET_FILE:intro> -DCHECK=$<TARGET_FILE:dos_check> -DADAPTER=${adapter}
            -DPICTURE=${INTRO_PICTURE_BIN} -DDIR=${dir}
            "-DSNAPSHOT_ARGS=${snapshot_args}" "-DSNAPSHOTS=${snapshots}"
            -P ${CMAKE_SOURCE_DIR}/tests/dos/host_frames.cmake)
  set_tests_properties(dosbox.host-${adapter}-frames PROPERTIES TIMEOUT 60)
endforeach()

if(INTRO_DOSBOX_TESTS)
  find_program(INTRO_DOSBOX NAMES dosbox)
  if(NOT INTRO_DOSBOX)
    set(INTRO_DOSBOX dosbox)  # the tests then fail, saying what to install
  endif()
  foreach(case vgaonly-full-run ega-full-run cga-refusal cga-break vgaonly-break vgaonly-ctrl-c)
    add_test(NAME dosbox.${case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_dosbox.sh
              --dosbox ${INTRO_DOSBOX} --programs ${INTRO_DOS_BINARY_DIR}
              --check $<TARGET_FILE:dos_check> --picture ${INTRO_PICTURE_BIN}
              --work ${CMAKE_BINARY_DIR}/dosbox/${case} ${case})
    set_tests_properties(dosbox.${case} PROPERTIES TIMEOUT 120)
  endforeach()
endif()
