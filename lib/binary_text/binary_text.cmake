# The picture's file format, BinaryText, read and checked: the build step that
# embeds the picture, the picture tool, the packer and the emulated PC's
# --picture read pictures with it; and the artist's credit lines.
add_library(binary_text STATIC ${CMAKE_CURRENT_LIST_DIR}/binary_text.cpp
            ${CMAKE_CURRENT_LIST_DIR}/credit_lines.cpp)
target_include_directories(binary_text PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(binary_text PRIVATE intro_warnings)
