# The host tools: the picture compiler and previewer, record_frames and the
# test pattern (included by platform/host/host.cmake).

# The picture's text source, its BinaryText form and the preview commands,
# which go through the shared text-mode renderer.
add_library(picture_source STATIC
  ${CMAKE_SOURCE_DIR}/tools/picture/picture_source.cpp
  ${CMAKE_SOURCE_DIR}/tools/picture/binary_text.cpp
  ${CMAKE_SOURCE_DIR}/tools/picture/canvas.cpp)
target_include_directories(picture_source PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(picture_source PUBLIC render PRIVATE intro_warnings)

# The command itself is a library too, for the fuzz target that runs it.
add_library(picture_tool STATIC ${CMAKE_SOURCE_DIR}/tools/picture/picture_tool.cpp)
target_link_libraries(picture_tool PUBLIC picture_source render files
                      PRIVATE intro_version intro_warnings)
add_executable(silkscroll-picture ${CMAKE_SOURCE_DIR}/tools/picture/picture_main.cpp)
target_link_libraries(silkscroll-picture PRIVATE picture_tool intro_warnings)

set(INTRO_PICTURE_SOURCE ${CMAKE_SOURCE_DIR}/assets/picture/intro-picture.txt)

# Rewrites assets/intro-picture.bin from the source (then commit both).
add_custom_target(picture-bin
  COMMAND silkscroll-picture build ${INTRO_PICTURE_SOURCE} ${INTRO_PICTURE_BIN}
  DEPENDS silkscroll-picture
  COMMENT "Building assets/intro-picture.bin from assets/picture/intro-picture.txt"
  VERBATIM)

# Renders the picture as the intro carries it: the whole 1920 x 400 picture and the
# views at both ends of the scroll (positions 0 and 1279), into the build folder.
add_custom_target(picture-png
  COMMAND silkscroll-picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture.png
  COMMAND silkscroll-picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture-view0.png --view 0
  COMMAND silkscroll-picture png ${INTRO_PICTURE_BIN} ${CMAKE_BINARY_DIR}/intro-picture-view1279.png --view 1279
  DEPENDS silkscroll-picture ${INTRO_PICTURE_BIN}
  COMMENT "Rendering the picture into ${CMAKE_BINARY_DIR}/intro-picture*.png"
  VERBATIM)

# Looks into a recording frame by frame (stream facts, frame times, PNGs).
add_executable(record_frames ${CMAKE_SOURCE_DIR}/tools/record/record_frames.cpp)
target_link_libraries(record_frames PRIVATE record_decode intro_warnings)

# A BinaryText test pattern, a fixture and a stand-in picture.
add_executable(test_pattern ${CMAKE_SOURCE_DIR}/tools/test_pattern.cpp)
target_link_libraries(test_pattern PRIVATE files intro_warnings)

# The README's picture, docs/silkscroll.gif: the program's own recording of the
# drift (docs/silkscroll-gif.keys: Esc after 225 frames), small enough for the
# page (at most 1 MB). Rewrite it after a change to what the intro shows (then
# commit it).
add_custom_target(readme-gif
  COMMAND silkscroll --display=none --keys=${CMAKE_SOURCE_DIR}/docs/silkscroll-gif.keys
          --record=${CMAKE_SOURCE_DIR}/docs/silkscroll.gif --record-size=320x200
  DEPENDS silkscroll ${CMAKE_SOURCE_DIR}/docs/silkscroll-gif.keys
  COMMENT "Recording docs/silkscroll.gif"
  VERBATIM)
