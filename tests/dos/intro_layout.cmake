# Writes a header for tests/dos/launch.S with where INTRO.COM keeps its
# ScrollerState, from the linker map: the section of the program's variables,
# which holds that record alone (16 bytes).
#   cmake -DMAP=INTRO.COM.map -DOUT=intro_layout.h -P intro_layout.cmake
file(STRINGS "${MAP}" lines REGEX "^ *intro_bss +0x[0-9a-f]+ +0x[0-9a-f]+")
if(NOT lines MATCHES "^ *intro_bss +0x([0-9a-f]+) +0x([0-9a-f]+)")
  message(FATAL_ERROR "${MAP}: no intro_bss section (the program's variables)")
endif()
set(address ${CMAKE_MATCH_1})
if(NOT CMAKE_MATCH_2 STREQUAL "10")
  message(FATAL_ERROR "${MAP}: intro_bss is 0x${CMAKE_MATCH_2} bytes, not the ScrollerState's 16 alone")
endif()
file(WRITE "${OUT}.partial"
  "// Made from ${MAP}: where INTRO.COM's ScrollerState is.\n"
  "#define LAUNCH_SCROLLER 0x${address}\n")
file(RENAME "${OUT}.partial" "${OUT}")
