# What every program shares (intro, picture, pack_com, record_frames,
# make_boot_image, the page): output files written in place safely, the signal
# handling, the standard streams at start and end, messages that quote user
# input, input files read whole, whether paths name one file. Nothing here
# needs more than the C and C++ libraries, so that the DOS build's host programs
# and the page build it too.
add_library(files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/same_file.cpp)
target_include_directories(files PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(files PRIVATE intro_warnings)
