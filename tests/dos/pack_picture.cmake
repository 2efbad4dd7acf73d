# Puts a picture into INTRO.COM and INTRO.IMG with the picture tool's pack, from
# the DOS build's files, as an artist without the toolchain would: DIR/INTRO.COM
# and DIR/INTRO.IMG, for the DOSBox, QEMU and image tests of the packed files.
#   cmake -DTOOL=silkscroll-picture -DFROM=DOS_DIR -DPICTURE=PICTURE.bin -DDIR=WORK -P pack_picture.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(
  COMMAND "${TOOL}" pack "${PICTURE}" "--from=${FROM}" "--com=${DIR}/INTRO.COM"
          "--img=${DIR}/INTRO.IMG"
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pack failed (${status}): ${error}")
endif()
file(SHA256 "${DIR}/INTRO.COM" packed)
file(SHA256 "${FROM}/INTRO.COM" built)
if(packed STREQUAL built)
  message(FATAL_ERROR "${DIR}/INTRO.COM is the built one: ${PICTURE} is the built-in picture")
endif()
