# Packs INTRO-UNPACKED.COM into INTRO.COM with pack_com, asking for the memory
# the program uses (up to the end of its uninitialised data and stack, from the
# link map), and fails when the packed file is over the limit.
#   cmake -DPACK=pack_com -DIMAGE=INTRO-UNPACKED.COM -DMAP=INTRO-UNPACKED.COM.map
#         -DPICTURE=intro-picture.bin -DOUTPUT=INTRO.COM -DLIMIT=4096 -P pack_intro.cmake
file(STRINGS "${MAP}" lines REGEX "__bss_end = \\.")
if(NOT lines MATCHES "0x([0-9a-fA-F]+) +__bss_end = \\.")
  message(FATAL_ERROR "${MAP}: no __bss_end in the link map")
endif()
math(EXPR memory "0x${CMAKE_MATCH_1}")
execute_process(
  COMMAND "${PACK}" --memory=${memory} --limit=${LIMIT} --picture=${PICTURE} "${IMAGE}" "${OUTPUT}"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE complaint
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${said}\n${complaint}")
endif()
message(STATUS "${said}")
