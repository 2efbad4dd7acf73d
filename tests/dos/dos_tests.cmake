# The tests of INTRO.COM in DOSBox and of INTRO.IMG in Bochs and QEMU
# (included from tests/tests.cmake).
#
# The DOS programs and boot images come from the DOS build of
# platform/dos/dos_build.cmake, under ${CMAKE_BINARY_DIR}/dos; dos_check
# judges the runs; run_dosbox.sh runs DOSBox, headless or on an Xvfb server of
# its own, run_bochs.sh Bochs on one, run_qemu.sh QEMU without a display.
# Debian packages: dosbox, bochs, bochs-sdl, bochsbios, vgabios,
# qemu-system-x86, mtools, xvfb, xdotool, imagemagick.

option(INTRO_DOSBOX_TESTS "Run INTRO.COM in DOSBox and INTRO.IMG in Bochs and QEMU as part of the tests" ON)

add_library(dos_check_lib STATIC
  ${CMAKE_SOURCE_DIR}/tests/dos/dos_state.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/boot_report.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/key_timing.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/drift.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/screenshot.cpp)
target_include_directories(dos_check_lib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(dos_check_lib PUBLIC render PNG::PNG PRIVATE intro_warnings)

add_executable(dos_check ${CMAKE_SOURCE_DIR}/tests/dos/dos_check.cpp)
target_link_libraries(dos_check PRIVATE dos_check_lib intro_warnings)

# The judging itself, on records and images made here.
add_executable(dos_check_tests ${CMAKE_SOURCE_DIR}/tests/dos/dos_check_test.cpp)
target_link_libraries(dos_check_tests PRIVATE dos_check_lib GTest::gtest GTest::gtest_main
                      intro_warnings)
gtest_discover_tests(dos_check_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# Another picture, put into INTRO.COM and INTRO.IMG by the picture tool's pack:
# the column test pattern. Its INTRO.COM runs in DOSBox and its INTRO.IMG boots
# in QEMU below; the image carries that INTRO.COM.
set(packed_picture ${CMAKE_SOURCE_DIR}/tests/fixtures/column-pattern.bin)
set(packed_dir ${CMAKE_BINARY_DIR}/picture-pack)
add_test(NAME picture-pack.files
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:silkscroll-picture> -DFROM=${INTRO_DOS_BINARY_DIR}
          -DPICTURE=${packed_picture} -DDIR=${packed_dir}
          -P ${CMAKE_SOURCE_DIR}/tests/dos/pack_picture.cmake)
set_tests_properties(picture-pack.files PROPERTIES TIMEOUT 60 FIXTURES_SETUP packed_picture)
add_test(NAME boot-image.packed-picture-contents
  COMMAND ${CMAKE_COMMAND} -DMODE=contents -DIMAGE=${packed_dir}/INTRO.IMG
          -DPROGRAM=${packed_dir}/INTRO.COM -DDIR=${CMAKE_BINARY_DIR}/boot/packed-picture
          -P ${CMAKE_SOURCE_DIR}/tests/dos/boot_image.cmake)
set_tests_properties(boot-image.packed-picture-contents PROPERTIES TIMEOUT 60
                     FIXTURES_REQUIRED packed_picture)
# The same pattern with attribute bit 7 set in every cell and its SAUCE record
# saying iCE colours (tests/fixtures/ice-pattern.bin): INTRO.COM turns blinking
# off, so every cell shows its bright background and nothing blinks.
set(ice_picture ${CMAKE_SOURCE_DIR}/tests/fixtures/ice-pattern.bin)
set(ice_dir ${CMAKE_BINARY_DIR}/picture-pack-ice)
add_test(NAME picture-pack.ice-files
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:silkscroll-picture> -DFROM=${INTRO_DOS_BINARY_DIR}
          -DPICTURE=${ice_picture} -DDIR=${ice_dir}
          -P ${CMAKE_SOURCE_DIR}/tests/dos/pack_picture.cmake)
set_tests_properties(picture-pack.ice-files PROPERTIES TIMEOUT 60 FIXTURES_SETUP ice_picture)

# The frames the screenshots are compared with are the host intro's frames, on
# each adapter: with the built-in picture, and with --picture showing the one
# packed above.
foreach(adapter vga ega vga-packed-picture ega-packed-picture vga-ice-picture ega-ice-picture)
  string(REGEX REPLACE "-.*" "" adapter_name ${adapter})
  set(dir ${CMAKE_BINARY_DIR}/dosbox/host-${adapter}-frames)
  set(snapshots)
  set(snapshot_args)
  set(picture ${INTRO_PICTURE_BIN})
  if(adapter MATCHES "packed-picture")
    set(picture ${packed_picture})
    list(APPEND snapshot_args --picture=${picture})
  elseif(adapter MATCHES "ice-picture")
    set(picture ${ice_picture})
    list(APPEND snapshot_args --picture=${picture})
  endif()
  foreach(frame RANGE 70 77)
    list(APPEND snapshot_args --snapshot=${frame}:${dir}/frame${frame}.png)
    list(APPEND snapshots ${frame}:${dir}/frame${frame}.png)
  endforeach()
  add_test(NAME dosbox.host-${adapter}-frames
    COMMAND ${CMAKE_COMMAND}
            -DINTRO=$<TARGET_FILE:silkscroll> -DCHECK=$<TARGET_FILE:dos_check> -DADAPTER=${adapter_name}
            -DPICTURE=${picture} -DDIR=${dir}
            "-DSNAPSHOT_ARGS=${snapshot_args}" "-DSNAPSHOTS=${snapshots}"
            -P ${CMAKE_SOURCE_DIR}/tests/dos/host_frames.cmake)
  set_tests_properties(dosbox.host-${adapter}-frames PROPERTIES TIMEOUT 60)
endforeach()

if(INTRO_DOSBOX_TESTS)
  find_program(INTRO_DOSBOX NAMES dosbox)
  if(NOT INTRO_DOSBOX)
    set(INTRO_DOSBOX dosbox)  # the tests then fail, saying what to install
  endif()
  foreach(case vgaonly-full-run ega-full-run cga-refusal cga-break vgaonly-break vgaonly-ctrl-c
               vgaonly-setup-esc hercules-refusal)
    add_test(NAME dosbox.${case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_dosbox.sh
              --dosbox ${INTRO_DOSBOX} --programs ${INTRO_DOS_BINARY_DIR}
              --check $<TARGET_FILE:dos_check> --picture ${INTRO_PICTURE_BIN}
              --work ${CMAKE_BINARY_DIR}/dosbox/${case} ${case})
    set_tests_properties(dosbox.${case} PROPERTIES TIMEOUT 120)
  endforeach()
  # INTRO.COM with the packed picture shows it.
  foreach(case vgaonly-full-run ega-full-run)
    add_test(NAME dosbox.packed-picture-${case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_dosbox.sh
              --dosbox ${INTRO_DOSBOX} --programs ${INTRO_DOS_BINARY_DIR}
              --com ${packed_dir}/INTRO.COM --check $<TARGET_FILE:dos_check>
              --picture ${packed_picture}
              --work ${CMAKE_BINARY_DIR}/dosbox/packed-picture-${case} ${case})
    set_tests_properties(dosbox.packed-picture-${case} PROPERTIES TIMEOUT 120
                         FIXTURES_REQUIRED packed_picture)
    add_test(NAME dosbox.ice-picture-${case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_dosbox.sh
              --dosbox ${INTRO_DOSBOX} --programs ${INTRO_DOS_BINARY_DIR}
              --com ${ice_dir}/INTRO.COM --check $<TARGET_FILE:dos_check>
              --picture ${ice_picture}
              --work ${CMAKE_BINARY_DIR}/dosbox/ice-picture-${case} ${case})
    set_tests_properties(dosbox.ice-picture-${case} PROPERTIES TIMEOUT 120
                         FIXTURES_REQUIRED ice_picture)
  endforeach()
endif()

# What follows every sti in the program's code (INTRO.COM unpacked; binutils'
# objdump reads it).
find_program(INTRO_OBJDUMP NAMES objdump)
if(NOT INTRO_OBJDUMP)
  set(INTRO_OBJDUMP objdump)  # the test then fails, saying what to install
endif()
add_test(NAME intro-com.sti-shadow
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/sti_shadow.sh --objdump ${INTRO_OBJDUMP}
          --image ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM
          --map ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map)
set_tests_properties(intro-com.sti-shadow PROPERTIES TIMEOUT 60)

# Packed files against their images in DOSBox: the unpacking of awkward data,
# what the program finds at its start, too little memory.
add_executable(unpack_check ${CMAKE_SOURCE_DIR}/tests/dos/unpack_check.cpp)
target_link_libraries(unpack_check PRIVATE intro_pack files intro_warnings)
if(INTRO_DOSBOX_TESTS)
  add_test(NAME dosbox.unpack
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_unpack.sh
            --dosbox ${INTRO_DOSBOX} --programs ${INTRO_DOS_BINARY_DIR}
            --check $<TARGET_FILE:unpack_check> --work ${CMAKE_BINARY_DIR}/dosbox/unpack)
  set_tests_properties(dosbox.unpack PROPERTIES TIMEOUT 180)
endif()

# The boot image: its file system, and the image writer's refusals.
add_test(NAME boot-image.contents
  COMMAND ${CMAKE_COMMAND} -DMODE=contents -DIMAGE=${INTRO_DOS_BINARY_DIR}/INTRO.IMG
          -DPROGRAM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DDIR=${CMAKE_BINARY_DIR}/boot/contents
          -P ${CMAKE_SOURCE_DIR}/tests/dos/boot_image.cmake)
add_test(NAME boot-image.bad-input
  COMMAND ${CMAKE_COMMAND} -DMODE=bad-input -DWRITER=${INTRO_DOS_BINARY_DIR}/make_boot_image
          -DBOOT=${INTRO_DOS_BINARY_DIR}/BOOT.BIN -DDOS=${INTRO_DOS_BINARY_DIR}/INTRODOS.SYS
          -DPROGRAM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DDIR=${CMAKE_BINARY_DIR}/boot/bad-input
          -P ${CMAKE_SOURCE_DIR}/tests/dos/boot_image.cmake)
# The largest resident DOS the writer takes: the 1 KB of the boot sector's stack
# left below 7C00h, in whole sectors from 0600h.
add_test(NAME boot-image.dos-limit
  COMMAND ${CMAKE_COMMAND} -DMODE=dos-limit -DLIMIT=29184
          -DWRITER=${INTRO_DOS_BINARY_DIR}/make_boot_image
          -DBOOT=${INTRO_DOS_BINARY_DIR}/BOOT.BIN -DDOS=${INTRO_DOS_BINARY_DIR}/INTRODOS.SYS
          -DPROGRAM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DDIR=${CMAKE_BINARY_DIR}/boot/dos-limit
          -P ${CMAKE_SOURCE_DIR}/tests/dos/boot_image.cmake)
set_tests_properties(boot-image.dos-limit PROPERTIES FIXTURES_SETUP dos_limit_image)
set_tests_properties(boot-image.contents boot-image.bad-input boot-image.dos-limit
                     PROPERTIES TIMEOUT 60)

if(INTRO_DOSBOX_TESTS)
  find_program(INTRO_BOCHS NAMES bochs)
  if(NOT INTRO_BOCHS)
    set(INTRO_BOCHS bochs)  # the test then fails, saying what to install
  endif()
  add_test(NAME bochs.intro-img
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_bochs.sh --bochs ${INTRO_BOCHS}
            --image ${INTRO_DOS_BINARY_DIR}/INTRO.IMG --check $<TARGET_FILE:dos_check>
            --intro $<TARGET_FILE:silkscroll> --picture ${INTRO_PICTURE_BIN}
            --work ${CMAKE_BINARY_DIR}/bochs/intro-img)
  # One Bochs at a time: the screenshot test measures the frame rate against
  # the host's clock, which Bochs keeps only while it gets the time it needs.
  set_tests_properties(bochs.intro-img PROPERTIES TIMEOUT 120 RESOURCE_LOCK bochs)

  # The launchers' images, in Bochs without a display.
  foreach(case dirty keytime)
    string(TOUPPER ${case} image)
    add_test(NAME bochs.${case}-img
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_bochs_boot.sh --bochs ${INTRO_BOCHS}
              --image ${INTRO_DOS_BINARY_DIR}/${image}.IMG --check $<TARGET_FILE:dos_check>
              --intro $<TARGET_FILE:silkscroll> --program ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM
              --work ${CMAKE_BINARY_DIR}/bochs/${case}-img ${case})
    set_tests_properties(bochs.${case}-img PROPERTIES TIMEOUT 90 RESOURCE_LOCK bochs)
  endforeach()

  find_program(INTRO_QEMU NAMES qemu-system-i386)
  if(NOT INTRO_QEMU)
    set(INTRO_QEMU qemu-system-i386)
  endif()
  foreach(case intro intro-ide intro-usb-uhci intro-usb-ehci intro-usb-xhci intro-corrupt probe
               strict-rom dos-at-limit)
    if(case STREQUAL "probe")
      set(image ${INTRO_DOS_BINARY_DIR}/PROBE.IMG)
    elseif(case STREQUAL "strict-rom")
      set(image ${INTRO_DOS_BINARY_DIR}/CROSSING.IMG)
    elseif(case STREQUAL "dos-at-limit")
      set(image ${CMAKE_BINARY_DIR}/boot/dos-limit/LIMIT.IMG)
    else()
      set(image ${INTRO_DOS_BINARY_DIR}/INTRO.IMG)
    endif()
    add_test(NAME qemu.${case}-img
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_qemu.sh --qemu ${INTRO_QEMU}
              --image ${image} --check $<TARGET_FILE:dos_check>
              --rom ${INTRO_DOS_BINARY_DIR}/STRICT.BIN
              --work ${CMAKE_BINARY_DIR}/qemu/${case}-img ${case})
    set_tests_properties(qemu.${case}-img PROPERTIES TIMEOUT 60)
  endforeach()
  set_tests_properties(qemu.dos-at-limit-img PROPERTIES FIXTURES_REQUIRED dos_limit_image)
  # INTRO.IMG with the packed picture boots and runs its INTRO.COM.
  add_test(NAME qemu.packed-picture-img
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/run_qemu.sh --qemu ${INTRO_QEMU}
            --image ${packed_dir}/INTRO.IMG --check $<TARGET_FILE:dos_check>
            --rom ${INTRO_DOS_BINARY_DIR}/STRICT.BIN
            --work ${CMAKE_BINARY_DIR}/qemu/packed-picture-img intro)
  set_tests_properties(qemu.packed-picture-img PROPERTIES TIMEOUT 60
                       FIXTURES_REQUIRED packed_picture)
endif()
