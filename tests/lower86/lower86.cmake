# The 8086 lowering and the classifier of 8086 code (tools/lower86), and what
# they say of the DOS build's INTRO.COM (included from tests/host_tests.cmake).
# Debian packages: python3, python3-unicorn, binutils.

find_program(INTRO_TEST_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(INTRO_TEST_PYTHON3 NAMES python3 REQUIRED)
find_program(INTRO_TEST_AS NAMES as REQUIRED)
set(lower86_test ${CMAKE_SOURCE_DIR}/tests/lower86/lower86_test.py)
set(check86 ${CMAKE_SOURCE_DIR}/tools/lower86/check86.py)

# The translator: its table of forms, its refusals, each form run as the
# compiler wrote it and as lowered (on unicorn, the lowered one refused at any
# instruction that is not 8086 code), and the build step given a 386 form.
foreach(part forms refusals differential)
  add_test(NAME lower86.${part} COMMAND ${INTRO_TEST_PYTHON3} ${lower86_test} ${part})
endforeach()
add_test(NAME lower86.mutants
  COMMAND ${INTRO_TEST_PYTHON3} ${lower86_test} mutants ${INTRO_TEST_AS}
          ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.compiled.s)

# The classifier's table of cases, then the census of the program's code
# (INTRO-UNPACKED.COM's .text, from its map) and of the unpacker in INTRO.COM.
add_test(NAME check86.cases COMMAND ${INTRO_TEST_PYTHON3} ${check86} self-test)
add_test(NAME check86.intro-unpacked-com
  COMMAND ${INTRO_TEST_PYTHON3} ${check86} unpacked ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM
          ${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map)
add_test(NAME check86.intro-com-unpacker
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${INTRO_TEST_PYTHON3} -DCHECK=${check86}
          -DCOM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DTAIL=${INTRO_DOS_BINARY_DIR}/pack/tail-at0.bin
          -P ${CMAKE_SOURCE_DIR}/tests/lower86/check_stub.cmake)
set_tests_properties(lower86.forms lower86.refusals lower86.differential lower86.mutants
                     check86.cases check86.intro-unpacked-com check86.intro-com-unpacker
                     PROPERTIES TIMEOUT 120)

# The packed INTRO.COM run whole on a strict 8086 (tests/lower86/strict_run.py):
# the unpacker, drift, keys, Esc, credits, exit code 0, vectors restored, each
# frame as the host's with the same keys; on a VGA and an EGA, and the refusal
# on a CGA (the host's adapter without the EGA's BIOS) and an MDA. And a copy
# with one 386 instruction that runs, which the strict run must stop at.
foreach(pair vga:vga ega:ega cga:none mda:mda)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 adapter)
  list(GET pair 1 host_adapter)
  set(keys)
  if(adapter MATCHES "vga|ega")
    set(keys -DKEYS=${CMAKE_SOURCE_DIR}/tests/lower86/keys.txt)
  endif()
  add_test(NAME strict-8086.${adapter}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${INTRO_TEST_PYTHON3}
            -DSTRICT=${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.py
            -DINTRO=$<TARGET_FILE:silkscroll> -DADAPTER=${adapter} -DHOST_ADAPTER=${host_adapter}
            -DCOM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DMAP=${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map
            ${keys} -DDIR=${CMAKE_BINARY_DIR}/strict-8086/${adapter}
            -P ${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.cmake)
  set_tests_properties(strict-8086.${adapter} PROPERTIES TIMEOUT 120)
endforeach()
# Rebounds at the right end (the damping's multiply), on the VGA.
add_test(NAME strict-8086.vga-rebound
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${INTRO_TEST_PYTHON3}
          -DSTRICT=${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.py
          -DINTRO=$<TARGET_FILE:silkscroll> -DADAPTER=vga -DHOST_ADAPTER=vga
          -DKEYS=${CMAKE_SOURCE_DIR}/tests/lower86/keys-rebound.txt
          -DCOM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DMAP=${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map
          -DDIR=${CMAKE_BINARY_DIR}/strict-8086/vga-rebound
          -P ${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.cmake)
set_tests_properties(strict-8086.vga-rebound PROPERTIES TIMEOUT 120)

# The refusal from the last row: the console scrolls the screen up.
add_test(NAME strict-8086.cga-last-row
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${INTRO_TEST_PYTHON3}
          -DSTRICT=${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.py
          -DINTRO=$<TARGET_FILE:silkscroll> -DADAPTER=cga -DHOST_ADAPTER=none -DCURSOR_ROW=24
          -DCOM=${INTRO_DOS_BINARY_DIR}/INTRO.COM -DMAP=${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map
          -DDIR=${CMAKE_BINARY_DIR}/strict-8086/cga-last-row
          -P ${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.cmake)
set_tests_properties(strict-8086.cga-last-row PROPERTIES TIMEOUT 120)
add_test(NAME strict-8086.mutant-386
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${INTRO_TEST_PYTHON3}
          -DSTRICT=${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.py -DMODE=mutant
          -DPACK=$<TARGET_FILE:pack_com> -DIMAGE=${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM
          -DMAP=${INTRO_DOS_BINARY_DIR}/INTRO-UNPACKED.COM.map
          -DDIR=${CMAKE_BINARY_DIR}/strict-8086/mutant-386
          -P ${CMAKE_SOURCE_DIR}/tests/lower86/strict_run.cmake)
set_tests_properties(strict-8086.mutant-386 PROPERTIES TIMEOUT 120)

# python3-unicorn 2.1 (Debian 13) reports a wrong instruction length to the code
# hook for the first instruction after an interrupt the hooks serve (`80 e4 7f`
# after `int 10h` comes as one byte, then a hook at its second byte), where 2.0
# (Debian 12) reports the instruction: the strict runs are held to 2.0 and left
# out, said so, with a later core. Its refusal of a 386 instruction holds on both.
execute_process(COMMAND ${INTRO_TEST_PYTHON3} -c "import unicorn; print(unicorn.__version__)"
                OUTPUT_VARIABLE intro_unicorn_version OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(intro_unicorn_version VERSION_GREATER_EQUAL 2.1)
  message(STATUS "unicorn ${intro_unicorn_version}: the strict 8086 runs need unicorn 2.0's "
                 "instruction lengths after an interrupt, and are disabled")
  set_tests_properties(strict-8086.vga strict-8086.ega strict-8086.cga strict-8086.mda
                       strict-8086.vga-rebound strict-8086.cga-last-row PROPERTIES DISABLED TRUE)
endif()
