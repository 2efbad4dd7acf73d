# The host tools: the picture compiler and previewer, record_frames and the
# test pattern (included by platform/host/host.cmake).

# The picture's text source, its BinaryText form and the preview commands,
# which go through the shared text-mode renderer.
add_library(picture_source STATIC
  ${CMAKE_SOURCE_DIR}/tools/picture/picture_source.cpp
  ${CMAKE_SOURCE_DIR}/tools/picture/canvas.cpp)
target_include_directories(picture_source PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(picture_source PUBLIC binary_text render PRIVATE intro_warnings)

# The command itself is a library too, for the fuzz target that runs it. Its
# pack starts from the DOS files of this build tree (when it runs from it) or
# the installed ones (share/silkscroll beside its bin/).
include(GNUInstallDirs)
add_library(picture_tool STATIC ${CMAKE_SOURCE_DIR}/tools/picture/picture_tool.cpp)
target_link_libraries(picture_tool PUBLIC picture_source picture_pack render files
                      PRIVATE intro_version intro_warnings)
file(RELATIVE_PATH INTRO_SHARE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/silkscroll)
target_compile_definitions(picture_tool PRIVATE INTRO_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           INTRO_SHARE_DIR="${INTRO_SHARE_FROM_BIN}")
add_executable(silkscroll-picture ${CMAKE_SOURCE_DIR}/tools/picture/picture_main.cpp)
target_link_libraries(silkscroll-picture PRIVATE picture_tool intro_warnings)

set(INTRO_PICTURE_SOURCE ${CMAKE_SOURCE_DIR}/assets/picture/intro-picture.txt)

# Rewrites assets/intro-picture.bin from the source (then commit both).
add_custom_target(picture-bin
  COMMAND silkscroll-picture build ${INTRO_PICTURE_SOURCE} ${INTRO_PICTURE_BIN}
  DEPENDS silkscroll-picture
  COMMENT "Building assets/intro-picture.bin from assets/picture/intro-picture.txt"
  VERBATIM)

# The build warns when the source and the .bin differ (the build embeds the
# .bin: a source edited without picture-bin would not be what the intro shows).
set(picture_checked ${CMAKE_BINARY_DIR}/picture-source-checked)
add_custom_command(OUTPUT ${picture_checked}
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:silkscroll-picture> -DSOURCE=${INTRO_PICTURE_SOURCE}
          -DBIN=${INTRO_PICTURE_BIN} -DSTAMP=${picture_checked}
          -P ${CMAKE_SOURCE_DIR}/tools/picture/check_source.cmake
  DEPENDS silkscroll-picture ${INTRO_PICTURE_SOURCE} ${INTRO_PICTURE_BIN}
          ${CMAKE_SOURCE_DIR}/tools/picture/check_source.cmake
  COMMENT "Checking that assets/intro-picture.bin is what its source makes"
  VERBATIM)
add_custom_target(picture-source-check ALL DEPENDS ${picture_checked})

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
# drift, a push and the credits (docs/silkscroll-gif.keys), at the display's
# own 640 x 400 (square pixels: no blended colours), small enough for the page
# (at most 1 MB: each GIF frame of the moving picture takes up to 15 KB, so the
# clip is short). Rewrite it after a change to what the intro shows (then
# commit it; docs.readme-commands-on-a-fresh-copy compares the two).
add_custom_target(readme-gif
  COMMAND silkscroll --display=none --keys=${CMAKE_SOURCE_DIR}/docs/silkscroll-gif.keys
          --record=${CMAKE_SOURCE_DIR}/docs/silkscroll.gif --aspect=square
  DEPENDS silkscroll ${CMAKE_SOURCE_DIR}/docs/silkscroll-gif.keys
  COMMENT "Recording docs/silkscroll.gif"
  VERBATIM)
