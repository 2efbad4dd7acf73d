# Packs INTRO-UNPACKED.COM into INTRO.COM with pack_com, asking for the memory
# the program uses (up to the end of its uninitialised data and stack, from the
# link map), and fails when the packed file is over the limit. Beside it, the
# record of where the picture is (RECORD, picture-place.txt): the link map's
# intro_picture section, which holds the picture alone, and the CRC-32s of the
# boot sector and the resident DOS (BOOT, DOS) that INTRO.IMG is made of.
#   cmake -DPACK=pack_com -DIMAGE=INTRO-UNPACKED.COM -DMAP=INTRO-UNPACKED.COM.map
#         -DPICTURE=intro-picture.bin -DOUTPUT=INTRO.COM -DRECORD=picture-place.txt
#         -DLIMIT=4096 -DBOOT=BOOT.BIN -DDOS=INTRODOS.SYS -P pack_intro.cmake
file(STRINGS "${MAP}" lines REGEX "__bss_end = \\.")
if(NOT lines MATCHES "0x([0-9a-fA-F]+) +__bss_end = \\.")
  message(FATAL_ERROR "${MAP}: no __bss_end in the link map")
endif()
math(EXPR memory "0x${CMAKE_MATCH_1}")
file(STRINGS "${MAP}" lines REGEX "^ *intro_picture +0x[0-9a-f]+ +0x[0-9a-f]+")
if(NOT lines MATCHES "^ *intro_picture +0x([0-9a-f]+) +0x([0-9a-f]+)")
  message(FATAL_ERROR "${MAP}: no intro_picture section (the picture)")
endif()
math(EXPR picture_at "0x${CMAKE_MATCH_1} - 0x100")
math(EXPR picture_bytes "0x${CMAKE_MATCH_2}")
if(NOT picture_bytes EQUAL 12000)
  message(FATAL_ERROR "${MAP}: intro_picture is ${picture_bytes} bytes, not the picture's 12000 alone")
endif()
file(READ "${MAP}" map)
if(NOT map MATCHES "\n intro_picture_mode[ \n]+0x([0-9a-f]+) +0x([0-9a-f]+)")
  message(FATAL_ERROR "${MAP}: no intro_picture_mode section (the picture's mode)")
endif()
math(EXPR mode_at "0x${CMAKE_MATCH_1} - 0x100")
if(NOT CMAKE_MATCH_2 EQUAL 1)
  message(FATAL_ERROR "${MAP}: intro_picture_mode is not the 1 byte of the picture's mode")
endif()
if(NOT map MATCHES "\n intro_credits[ \n]+0x([0-9a-f]+) +0x([0-9a-f]+)")
  message(FATAL_ERROR "${MAP}: no intro_credits section (the credit lines)")
endif()
math(EXPR credits_at "0x${CMAKE_MATCH_1} - 0x100")
math(EXPR credits_bytes "0x${CMAKE_MATCH_2}")
execute_process(
  COMMAND "${PACK}" --memory=${memory} --limit=${LIMIT} --picture=${PICTURE}
          --picture-at=${picture_at} --record=${RECORD} --mode-at=${mode_at}
          --credits-at=${credits_at},${credits_bytes}
          "--boot=${BOOT}" "--dos=${DOS}" "${IMAGE}" "${OUTPUT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE complaint
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${said}\n${complaint}")
endif()
message(STATUS "${said}")
