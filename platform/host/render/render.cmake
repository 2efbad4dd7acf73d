# The text-mode renderer: text memory into pixels for the snapshots, the window,
# the terminal, the recordings and the picture preview. The page builds
# the renderer itself, the code page, the scaler and the view cache that keeps
# the virtual screen rendered (the browser scales, and writes no PNG).
if(EMSCRIPTEN)
  add_library(render STATIC ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/scaler.cpp ${CMAKE_CURRENT_LIST_DIR}/view_cache.cpp)
else()
  file(GLOB INTRO_RENDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_library(render STATIC ${INTRO_RENDER_SOURCES})
  find_package(PNG REQUIRED)
  target_link_libraries(render PUBLIC PNG::PNG files)
endif()
target_include_directories(render PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(render PRIVATE intro_warnings)

# The renderer's fonts: the 8 x 16 (VGA) and 8 x 14 (EGA) tables of Debian's
# vgabios ROM image, checked and turned into a C++ source when the build is
# configured. The step is a CMake script, so it runs the same in a cross build.

set(INTRO_FONT_ROM /usr/share/vgabios/vgabios.bin
    CACHE FILEPATH "The VGA BIOS ROM image the renderer's fonts are taken from (Debian package vgabios)")
get_filename_component(INTRO_FONT_ROM_PATH ${INTRO_FONT_ROM} ABSOLUTE)
set(INTRO_EMBED_FONTS ${CMAKE_CURRENT_LIST_DIR}/embed_fonts.cmake)
set(INTRO_FONTS_CPP ${CMAKE_BINARY_DIR}/generated/render_fonts.cpp)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROM=${INTRO_FONT_ROM_PATH} -DOUTPUT=${INTRO_FONTS_CPP} -P ${INTRO_EMBED_FONTS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The renderer's fonts could not be taken from ${INTRO_FONT_ROM_PATH} (see above).")
endif()
# A changed image or script configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INTRO_FONT_ROM_PATH} ${INTRO_EMBED_FONTS})

target_sources(render PRIVATE ${INTRO_FONTS_CPP})
