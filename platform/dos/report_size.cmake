# Prints the size of INTRO.COM and how much of it is not the picture.
#   cmake -DCOM=INTRO.COM -DPICTURE_BYTES=12000 -P report_size.cmake
file(SIZE "${COM}" size)
math(EXPR program "${size} - ${PICTURE_BYTES}")
message(STATUS "INTRO.COM: ${size} bytes, ${program} beyond the ${PICTURE_BYTES} picture bytes")
