# Prints the size of the unpacked program and how much of it is not the picture.
#   cmake -DCOM=INTRO-UNPACKED.COM -DPICTURE_BYTES=12000 -P report_size.cmake
file(SIZE "${COM}" size)
math(EXPR program "${size} - ${PICTURE_BYTES}")
get_filename_component(name "${COM}" NAME)
message(STATUS "${name}: ${size} bytes, ${program} beyond the ${PICTURE_BYTES} picture bytes")
