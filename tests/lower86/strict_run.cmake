# INTRO.COM on a strict 8086 (tests/lower86/strict_run.py) beside the host
# intro with the same keys: the host's trace and screen first, then the strict
# run, which compares its frames and screen with them. MODE=mutant instead
# packs a copy of the program with one 386 instruction in its start-up and
# expects the strict run to stop there, naming it.
#   cmake -DPYTHON=python3 -DSTRICT=strict_run.py -DINTRO=silkscroll -DADAPTER=vga|ega|cga|mda
#         -DHOST_ADAPTER=vga|ega|none|mda -DCOM=INTRO.COM -DMAP=INTRO-UNPACKED.COM.map
#         [-DKEYS=keys.txt] [-DCURSOR_ROW=N] -DDIR=WORK [-DMODE=mutant -DPACK=pack_com -DIMAGE=INTRO-UNPACKED.COM]
#         -P strict_run.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

if(MODE STREQUAL "mutant")
  # `mov $__bss_start, %di` (BF lo hi) at 101h becomes 0F B7 FF, which a 386
  # reads as `movzx %di, %di`: as long, and a 386 form.
  file(READ "${IMAGE}" image HEX)
  string(SUBSTRING "${image}" 0 2 first)
  string(SUBSTRING "${image}" 2 2 second)
  if(NOT first STREQUAL "fc" OR NOT second STREQUAL "bf")
    message(FATAL_ERROR "${IMAGE} does not begin with cld; mov $..., %di (${first} ${second})")
  endif()
  string(SUBSTRING "${image}" 8 -1 rest)
  set(image "fc0fb7ff${rest}")
  file(WRITE "${DIR}/mutant.hex" "${image}")
  execute_process(COMMAND "${PYTHON}" -c
    "import sys; open(sys.argv[2], 'wb').write(bytes.fromhex(open(sys.argv[1]).read()))"
    "${DIR}/mutant.hex" "${DIR}/MUTANT-UNPACKED.COM" RESULT_VARIABLE status)
  execute_process(COMMAND "${PACK}" --memory=16384 "${DIR}/MUTANT-UNPACKED.COM" "${DIR}/MUTANT.COM"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pack_com failed on the mutant")
  endif()
  execute_process(COMMAND "${PYTHON}" "${STRICT}" run --com "${DIR}/MUTANT.COM" --map "${MAP}"
                          --adapter vga
                  OUTPUT_VARIABLE output RESULT_VARIABLE status)
  message("${output}")
  if(status EQUAL 0 OR NOT output MATCHES "not 8086 code, executed at 1000:0101 0fb7ff")
    message(FATAL_ERROR "the strict run let the 386's movzx at 101h through")
  endif()
  return()
endif()

set(key_args)
if(KEYS)
  set(key_args "--keys=${KEYS}")
endif()
execute_process(
  COMMAND "${INTRO}" --display=none --adapter=${HOST_ADAPTER} ${key_args} "--trace=${DIR}/trace.txt"
  OUTPUT_FILE "${DIR}/screen.txt" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "silkscroll exited with ${status}")
endif()
set(args --com "${COM}" --map "${MAP}" --adapter ${ADAPTER} --host-screen "${DIR}/screen.txt")
if(CURSOR_ROW)
  list(APPEND args --cursor-row ${CURSOR_ROW})
endif()
if(KEYS)
  list(APPEND args --keys "${KEYS}" --host-trace "${DIR}/trace.txt")
endif()
execute_process(COMMAND "${PYTHON}" "${STRICT}" run ${args} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the strict run failed")
endif()
