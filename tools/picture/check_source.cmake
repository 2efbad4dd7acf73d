# Warns when the picture's text source and the .bin the build embeds disagree:
# the source edited and the picture-bin step not run (the build would embed the
# old picture), or the .bin changed by an editor and not imported. Then touches
# STAMP, so that it runs again only when either file changes.
#   cmake -DTOOL=silkscroll-picture -DSOURCE=intro-picture.txt -DBIN=intro-picture.bin -DSTAMP=FILE
#         -P check_source.cmake
execute_process(COMMAND "${TOOL}" check "${SOURCE}" "${BIN}"
                RESULT_VARIABLE status ERROR_VARIABLE said ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  if("${SOURCE}" IS_NEWER_THAN "${BIN}")
    set(advice "${SOURCE} was edited after ${BIN}: the build embeds the old picture until "
               "`cmake --build build/host --target picture-bin` rewrites the .bin")
  else()
    set(advice "${BIN} was changed after ${SOURCE} (by an ANSI-art editor?): "
               "`silkscroll-picture import` takes it into the source")
  endif()
  string(JOIN "" advice ${advice})
  message(WARNING "The picture's source and its .bin differ.\n${said}\n${advice}")
endif()
file(TOUCH "${STAMP}")
