# The renderer's fonts: console-data's console fonts, embedded at build time.
#
# default8x16 is the VGA font. For the EGA's 8 x 14 characters the closest
# package font in code page 437 order is cp865-8x14 (code page 865 differs from
# 437 only at 9Bh, 9Dh and AFh); those three glyphs are taken from cp850-8x14 of
# the same family. The other 8 x 14 fonts either have another code page's
# letters or box drawing at 80h-FFh (cp850, cp857, alt, koi8, iso, lat*) or are
# code page 437 in another design.

find_package(ZLIB REQUIRED)

set(INTRO_CONSOLE_FONTS_DIR /usr/share/consolefonts)
foreach(font VGA:default8x16 EGA:cp865-8x14 EGA_PATCH:cp850-8x14)
  string(REPLACE ":" ";" font ${font})
  list(GET font 0 var)
  list(GET font 1 name)
  find_file(INTRO_${var}_FONT_FILE ${name}.psf.gz PATHS ${INTRO_CONSOLE_FONTS_DIR} NO_DEFAULT_PATH)
  if(NOT INTRO_${var}_FONT_FILE)
    message(FATAL_ERROR
      "The console font ${name}.psf.gz is not in ${INTRO_CONSOLE_FONTS_DIR}. "
      "The renderer embeds its fonts from the Debian package console-data: install it "
      "(DEBIAN_FRONTEND=noninteractive apt-get install -y console-data) and configure again.")
  endif()
endforeach()

add_executable(embed_fonts
  ${CMAKE_CURRENT_LIST_DIR}/tools/embed_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psf.cpp)
target_include_directories(embed_fonts PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(embed_fonts PRIVATE ZLIB::ZLIB)

set(INTRO_FONTS_CPP ${CMAKE_BINARY_DIR}/generated/render_fonts.cpp)
add_custom_command(
  OUTPUT ${INTRO_FONTS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_fonts ${INTRO_FONTS_CPP}
          ${INTRO_VGA_FONT_FILE} ${INTRO_EGA_FONT_FILE} ${INTRO_EGA_PATCH_FONT_FILE}
  DEPENDS embed_fonts ${INTRO_VGA_FONT_FILE} ${INTRO_EGA_FONT_FILE} ${INTRO_EGA_PATCH_FONT_FILE}
  COMMENT "Embedding the console fonts")

target_sources(intro_render PRIVATE ${INTRO_FONTS_CPP})
target_link_libraries(intro_render PUBLIC ZLIB::ZLIB)
