# Host tools beyond the test pattern: the picture compiler and previewer.

# The picture's text source, its BinaryText form and the preview commands.
add_library(picture_source STATIC
  ${CMAKE_SOURCE_DIR}/tools/picture/picture_source.cpp
  ${CMAKE_SOURCE_DIR}/tools/picture/binary_text.cpp
  ${CMAKE_SOURCE_DIR}/tools/picture/canvas.cpp)
target_include_directories(picture_source PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(picture_source PUBLIC intro_render)

# The tool's previews go through the shared text-mode renderer.
if(NOT TARGET intro_render)
  message(STATUS "No text-mode renderer: the picture tool is not built")
  return()
endif()
# The command itself is a library too, for the fuzz target that runs it.
add_library(picture_tool STATIC ${CMAKE_SOURCE_DIR}/tools/picture/picture_tool.cpp)
target_link_libraries(picture_tool PUBLIC picture_source intro_render intro_output)
target_compile_definitions(picture_tool PRIVATE INTRO_VERSION="${PROJECT_VERSION}")
add_executable(picture ${CMAKE_SOURCE_DIR}/tools/picture/picture_main.cpp)
target_link_libraries(picture PRIVATE picture_tool)

set(INTRO_PICTURE_SOURCE ${CMAKE_SOURCE_DIR}/assets/picture/intro-picture.txt)

# Rewrites assets/intro-picture.bin from the source (then commit both).
add_custom_target(picture-bin
  COMMAND picture build ${INTRO_PICTURE_SOURCE} ${INTRO_PICTURE_BIN}
  DEPENDS picture
  COMMENT "Building assets/intro-picture.bin from assets/picture/intro-picture.txt"
  VERBATIM)

# Renders the picture as the intro carries it: the whole 1920 x 400 picture and the
# views at both ends of the scroll (positions 0 and 1279), into the build folder.
add_custom_target(picture-png
  COMMAND picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture.png
  COMMAND picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture-view0.png --view 0
  COMMAND picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture-view1279.png --view 1279
  DEPENDS picture ${INTRO_PICTURE_BIN}
  COMMENT "Rendering the picture into ${CMAKE_BINARY_DIR}/intro-picture*.png"
  VERBATIM)
