# What every program shares (intro, picture, record_frames, make_boot_image):
# output files written in place safely, the signal handling, the standard
# streams at start and end, messages that quote user input, input files read
# whole. Nothing here needs more than the C and C++ libraries, so that the DOS
# build's image writer builds the same files with the host compiler.
set(INTRO_SHARED_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/host/output_file.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/signals.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/standard_streams.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/message_text.cpp
  ${CMAKE_SOURCE_DIR}/platform/host/input_file.cpp)
