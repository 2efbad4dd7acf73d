# Takes the renderer's fonts out of a VGA BIOS ROM image and writes them as a
# C++ source.
#
#   cmake -DROM=/usr/share/vgabios/vgabios.bin -DOUTPUT=render_fonts.cpp -P embed_fonts.cmake
#
# The image is Debian's vgabios (the VGA BIOS that Bochs runs). Like an IBM VGA
# BIOS it holds the character generator tables INT 10h AX=1130h hands out: 8 x 8,
# 8 x 14 (the EGA's) and 8 x 16 (the VGA's), each 256 glyphs of one byte a scan
# line in code page 437 order. The renderer takes the 8 x 14 and the 8 x 16 ones.
#
# The image must be a whole option ROM (signature 55h AAh, its length in 512-byte
# blocks in byte 2, its bytes adding up to 0 modulo 256). Each table is found by
# its first three glyphs (00h blank, 01h and 02h the two smileys), which must
# occur exactly once and start a table that lies wholly inside the image; known
# glyphs across the table (space, A, the shades, the line, the blocks, the
# small square, FFh) must then be where code page 437 puts them. Anything else
# is refused with a message and nothing is written. A plain CMake script, so
# that the step runs the same in a cross build.

if(NOT DEFINED ROM OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DROM=vgabios.bin -DOUTPUT=render_fonts.cpp -P embed_fonts.cmake")
endif()

# The message is the arguments run together.
function(refuse)
  string(JOIN "" why ${ARGV})
  message(FATAL_ERROR "${ROM}: ${why}")
endfunction()

if(NOT EXISTS "${ROM}" OR IS_DIRECTORY "${ROM}")
  refuse("no such file. The renderer's fonts come from the VGA BIOS image of the Debian "
         "package vgabios: install it (DEBIAN_FRONTEND=noninteractive apt-get install -y vgabios) "
         "and configure again.")
endif()

file(SIZE "${ROM}" size)
file(READ "${ROM}" hex HEX)

# ---- The option ROM header and checksum ------------------------------------

if(size LESS 3)
  refuse("${size} bytes; not a VGA BIOS ROM image")
endif()
string(SUBSTRING "${hex}" 0 4 signature)
if(NOT signature STREQUAL "55aa")
  refuse("not a VGA BIOS ROM image: it does not begin with the option ROM signature 55h AAh")
endif()
string(SUBSTRING "${hex}" 4 2 blocks)
math(EXPR declared "0x${blocks} * 512")
if(NOT declared EQUAL size)
  math(EXPR blocks "0x${blocks}")
  refuse("its header gives ${blocks} blocks of 512 bytes (${declared} bytes) but the file is "
         "${size} bytes: not a whole ROM image")
endif()
string(REGEX MATCHALL ".." bytes "${hex}")
set(sum 0)
foreach(byte IN LISTS bytes)
  math(EXPR sum "(${sum} + 0x${byte}) & 255")
endforeach()
if(NOT sum EQUAL 0)
  math(EXPR sum "${sum}" OUTPUT_FORMAT HEXADECIMAL)
  refuse("its bytes add up to ${sum}, not 0, modulo 256: the ROM image is damaged")
endif()

# ---- The tables --------------------------------------------------------------

# Glyphs every code page 437 font of the family has, as hex rows.
set(glyphs_16_01 "00007e81a58181bd9981817e00000000")  # smiley
set(glyphs_16_02 "00007effdbffffc3e7ffff7e00000000")  # black smiley
set(glyphs_16_20 "00000000000000000000000000000000")  # space
set(glyphs_16_41 "000010386cc6c6fec6c6c6c600000000")  # A
set(glyphs_16_b0 "11441144114411441144114411441144")  # light shade
set(glyphs_16_b1 "55aa55aa55aa55aa55aa55aa55aa55aa")  # medium shade
set(glyphs_16_b2 "dd77dd77dd77dd77dd77dd77dd77dd77")  # dark shade
set(glyphs_16_c4 "00000000000000ff0000000000000000")  # box drawing horizontal
set(glyphs_16_db "ffffffffffffffffffffffffffffffff")  # full block
set(glyphs_16_dc "00000000000000ffffffffffffffffff")  # lower half block
set(glyphs_16_df "ffffffffffffff000000000000000000")  # upper half block
set(glyphs_16_fe "000000007c7c7c7c7c7c7c0000000000")  # small square
set(glyphs_16_ff "00000000000000000000000000000000")  # blank
set(glyphs_14_01 "00007e81a58181bd99817e000000")
set(glyphs_14_02 "00007effdbffffc3e7ff7e000000")
set(glyphs_14_20 "0000000000000000000000000000")
set(glyphs_14_41 "000010386cc6c6fec6c6c6000000")
set(glyphs_14_b0 "1144114411441144114411441144")
set(glyphs_14_b1 "55aa55aa55aa55aa55aa55aa55aa")
set(glyphs_14_b2 "dd77dd77dd77dd77dd77dd77dd77")
set(glyphs_14_c4 "00000000000000ff000000000000")
set(glyphs_14_db "ffffffffffffffffffffffffffff")
set(glyphs_14_dc "00000000000000ffffffffffffff")
set(glyphs_14_df "ffffffffffffff00000000000000")
set(glyphs_14_fe "000000007c7c7c7c7c7c00000000")
set(glyphs_14_ff "0000000000000000000000000000")
set(checked 20 41 b0 b1 b2 c4 db dc df fe ff)
set(names_20 "space")
set(names_41 "A")
set(names_b0 "light shade")
set(names_b1 "medium shade")
set(names_b2 "dark shade")
set(names_c4 "box drawing horizontal")
set(names_db "full block")
set(names_dc "lower half block")
set(names_df "upper half block")
set(names_fe "small square")
set(names_ff "blank")

# Finds the table of `height`-row glyphs; sets `out` to its offset in bytes.
function(find_table height label out)
  string(REPEAT "00" ${height} blank)
  set(key "${blank}${glyphs_${height}_01}${glyphs_${height}_02}")
  set(found)
  set(from 0)
  string(LENGTH "${hex}" length)
  while(from LESS length)
    string(SUBSTRING "${hex}" ${from} -1 rest)
    string(FIND "${rest}" "${key}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR at "${from} + ${at}")
    math(EXPR odd "${at} % 2")
    if(odd EQUAL 0)
      math(EXPR offset "${at} / 2")
      list(APPEND found ${offset})
    endif()
    math(EXPR from "${at} + 1")
  endwhile()
  list(LENGTH found count)
  set(looked_for "looked for its first three glyphs (00h blank, 01h and 02h the smileys: ${key})")
  if(count EQUAL 0)
    refuse("no ${label} font table: ${looked_for} and found none")
  endif()
  if(count GREATER 1)
    set(places)
    foreach(offset IN LISTS found)
      math(EXPR offset "${offset}" OUTPUT_FORMAT HEXADECIMAL)
      list(APPEND places ${offset})
    endforeach()
    list(JOIN places ", " places)
    refuse("${count} places could be the ${label} font table (${places}): ${looked_for}")
  endif()
  math(EXPR end "${found} + 256 * ${height}")
  math(EXPR shown "${found}" OUTPUT_FORMAT HEXADECIMAL)
  if(end GREATER size)
    refuse("the ${label} font table at offset ${shown} would end at byte ${end}, past the end "
           "of the ${size}-byte image")
  endif()
  foreach(code IN LISTS checked)
    math(EXPR at "(${found} + 0x${code} * ${height}) * 2")
    math(EXPR rows "${height} * 2")
    string(SUBSTRING "${hex}" ${at} ${rows} glyph)
    if(NOT glyph STREQUAL glyphs_${height}_${code})
      string(TOUPPER "${code}" upper)
      refuse("the ${label} font table at offset ${shown} is not a code page 437 font: glyph "
             "${upper}h (${names_${code}}) is ${glyph}, expected ${glyphs_${height}_${code}}")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

find_table(14 "8 x 14" ega_offset)
find_table(16 "8 x 16" vga_offset)

# ---- The source ----------------------------------------------------------------

function(font_text offset height out)
  set(text "")
  foreach(code RANGE 255)
    math(EXPR at "(${offset} + ${code} * ${height}) * 2")
    math(EXPR rows "${height} * 2")
    string(SUBSTRING "${hex}" ${at} ${rows} glyph)
    string(REGEX REPLACE "(..)" "0x\\1," glyph "${glyph}")
    string(APPEND text "  {${glyph}},\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

font_text(${vga_offset} 16 vga)
font_text(${ega_offset} 14 ega)
string(REPLACE "\\" "\\\\" rom_text "${ROM}")
string(REPLACE "\"" "\\\"" rom_text "${rom_text}")
math(EXPR vga_hex "${vga_offset}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR ega_hex "${ega_offset}" OUTPUT_FORMAT HEXADECIMAL)

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${ROM} by embed_fonts.cmake; not to be edited.\n"
  "#include \"platform/host/render/renderer.h\"\n\n"
  "namespace render {\n\nnamespace {\n\n"
  "// The 8 x 16 table at offset ${vga_hex}.\n"
  "constexpr Font EmbeddedVgaFont = {16, {\n${vga}}};\n\n"
  "// The 8 x 14 table at offset ${ega_hex}.\n"
  "constexpr Font EmbeddedEgaFont = {14, {\n${ega}}};\n\n"
  "constexpr FontSources Sources = {\"${rom_text}\", ${vga_hex}, ${ega_hex}};\n\n"
  "}  // namespace\n\n"
  "const Font& VgaFont() { return EmbeddedVgaFont; }\n"
  "const Font& EgaFont() { return EmbeddedEgaFont; }\n"
  "const FontSources& EmbeddedFontSources() { return Sources; }\n\n"
  "}  // namespace render\n")

# An unchanged source keeps its time stamp, so that nothing is rebuilt for it.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  file(READ "${OUTPUT}.tmp" new)
  if(old STREQUAL new)
    file(REMOVE "${OUTPUT}.tmp")
    return()
  endif()
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
