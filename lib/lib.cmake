# The library layer: what the programs share beneath the platform, each a
# library named after its folder (docs/layout.md gives the order they stand
# in). Built by every build (the DOS build for its host programs, the packer
# and the image writer; picture_pack for all but the DOS build), after the
# build's own compile options, so that they are held to the same.
include(${CMAKE_CURRENT_LIST_DIR}/files/files.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/binary_text/binary_text.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pack/pack.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/boot_image/boot_image.cmake)
if(NOT INTRO_TARGET STREQUAL "dos")
  include(${CMAKE_CURRENT_LIST_DIR}/picture_pack/picture_pack.cmake)
endif()
