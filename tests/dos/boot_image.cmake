# Checks INTRO.IMG's file system and the image writer's refusals.
#   cmake -DMODE=contents -DIMAGE=INTRO.IMG -DPROGRAM=INTRO.COM -DDIR=WORK -P boot_image.cmake
#   cmake -DMODE=bad-input -DWRITER=make_boot_image -DBOOT=BOOT.BIN -DDOS=INTRODOS.SYS
#         -DPROGRAM=INTRO.COM -DDIR=WORK -P boot_image.cmake
#   cmake -DMODE=dos-limit -DLIMIT=BYTES (and WRITER, BOOT, DOS, PROGRAM, DIR as above)
#         -P boot_image.cmake
#       The image writer takes a resident DOS (INTRODOS.SYS padded with zeros)
#       of LIMIT bytes, into DIR/LIMIT.IMG, and refuses one of LIMIT + 1.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

if(MODE STREQUAL "contents")
  # Read back through mtools, which knows nothing of how the image was written.
  find_program(MCOPY mcopy)
  if(NOT MCOPY)
    message(FATAL_ERROR "mcopy not found (apt-get install mtools)")
  endif()
  execute_process(COMMAND ${MCOPY} -i "${IMAGE}" ::INTRO.COM "${DIR}/INTRO.COM"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mcopy could not read INTRO.COM from ${IMAGE}: ${error}")
  endif()
  file(SHA256 "${DIR}/INTRO.COM" copied)
  file(SHA256 "${PROGRAM}" built)
  if(NOT copied STREQUAL built)
    message(FATAL_ERROR "INTRO.COM on ${IMAGE} is not the one built (${PROGRAM})")
  endif()
  file(SIZE "${IMAGE}" size)
  if(NOT size EQUAL 1474560)
    message(FATAL_ERROR "${IMAGE} is ${size} bytes, not a 1.44 MB floppy's 1474560")
  endif()
  file(READ "${IMAGE}" signature OFFSET 510 LIMIT 2 HEX)
  if(NOT signature STREQUAL "55aa")
    message(FATAL_ERROR "${IMAGE} has no boot signature")
  endif()
  message(STATUS "${IMAGE}: a 1.44 MB boot floppy; INTRO.COM on it equals ${PROGRAM}")
elseif(MODE STREQUAL "bad-input")
  # Each case: the arguments, and what the message must name.
  file(WRITE "${DIR}/short.bin" "not a boot sector")
  string(REPEAT "x" 65300 big)
  file(WRITE "${DIR}/BIG.COM" "${big}")
  file(WRITE "${DIR}/EMPTY.COM" "")
  set(out "${DIR}/OUT.IMG")
  set(cases
    "short|${DIR}/short.bin|${DOS}|${PROGRAM}|not a boot sector"
    "missing|${BOOT}|${DIR}/none.sys|${PROGRAM}|none.sys"
    "big|${BOOT}|${DOS}|${DIR}/BIG.COM|65300 bytes"
    "empty|${BOOT}|${DOS}|${DIR}/EMPTY.COM|0 bytes"
    "dos-as-boot|${DOS}|${DOS}|${PROGRAM}|not a boot sector")
  foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 boot)
    list(GET fields 2 dos)
    list(GET fields 3 program)
    list(GET fields 4 expected)
    execute_process(COMMAND "${WRITER}" "${boot}" "${dos}" "${program}" "${out}"
                    RESULT_VARIABLE status ERROR_VARIABLE error)
    if(status EQUAL 0 OR NOT error MATCHES "make_boot_image: .*${expected}")
      message(FATAL_ERROR "${name}: exit code ${status}, message '${error}'; expected a failure naming '${expected}'")
    endif()
    if(EXISTS "${out}" OR EXISTS "${out}.partial")
      message(FATAL_ERROR "${name}: an image was left behind")
    endif()
    message(STATUS "${name}: ${error}")
  endforeach()
elseif(MODE STREQUAL "dos-limit")
  foreach(bytes ${LIMIT} "${LIMIT}+1")
    math(EXPR bytes "${bytes}")
    set(dos "${DIR}/DOS${bytes}.SYS")
    file(COPY_FILE "${DOS}" "${dos}")
    execute_process(COMMAND truncate -s ${bytes} "${dos}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "truncate could not make ${dos} ${bytes} bytes long")
    endif()
    set(out "${DIR}/LIMIT.IMG")
    if(bytes EQUAL LIMIT)
      execute_process(COMMAND "${WRITER}" "${BOOT}" "${dos}" "${PROGRAM}" "${out}"
                      RESULT_VARIABLE status ERROR_VARIABLE error)
      if(NOT status EQUAL 0 OR NOT EXISTS "${out}")
        message(FATAL_ERROR "a resident DOS of ${bytes} bytes, the limit, was refused: ${error}")
      endif()
      message(STATUS "${out}: a resident DOS of ${bytes} bytes, the limit")
    else()
      execute_process(COMMAND "${WRITER}" "${BOOT}" "${dos}" "${PROGRAM}" "${DIR}/OVER.IMG"
                      RESULT_VARIABLE status ERROR_VARIABLE error)
      if(status EQUAL 0 OR NOT error MATCHES "make_boot_image: .*${bytes} bytes")
        message(FATAL_ERROR "a resident DOS of ${bytes} bytes, one past the limit: exit code "
                            "${status}, message '${error}'; expected a refusal naming it")
      endif()
      message(STATUS "${bytes} bytes: ${error}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE: contents, bad-input or dos-limit")
endif()
