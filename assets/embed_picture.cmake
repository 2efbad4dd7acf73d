# Turns the picture file into a C++ source holding its 12,000 cell bytes.
#
#   cmake -DINPUT=intro-picture.bin -DOUTPUT=intro_picture.cpp -P embed_picture.cmake
#
# The file is a BinaryText picture 240 columns wide: 12,000 bytes of character /
# attribute pairs, an end-of-file byte 1Ah, an optional SAUCE comment block and a
# 128-byte SAUCE record. Anything else is refused and nothing is written.

if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=picture.bin -DOUTPUT=picture.cpp -P embed_picture.cmake")
endif()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "${INPUT}: no such picture file")
endif()

set(cells 12000)
set(sauce_size 128)
file(SIZE "${INPUT}" size)
file(READ "${INPUT}" hex HEX)

function(refuse why)
  message(FATAL_ERROR "${INPUT}: ${why}")
endfunction()

# Reads `count` bytes at `offset` as a little-endian unsigned number.
function(read_le offset count out)
  set(value 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    math(EXPR pos "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR value "${value} + (0x${byte} << (8 * ${i}))")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

math(EXPR minimum "${cells} + 1 + ${sauce_size}")
math(EXPR smallest "${sauce_size} + 1")
if(size LESS smallest)
  refuse("${size} bytes; a 240 x 25 picture is ${cells} bytes, then an end-of-file byte and a SAUCE record (${minimum} bytes in all)")
endif()

math(EXPR sauce "${size} - ${sauce_size}")
math(EXPR sauce_hex "${sauce} * 2")
string(SUBSTRING "${hex}" ${sauce_hex} 14 id)
if(NOT id STREQUAL "53415543453030")
  refuse("no SAUCE record in its last 128 bytes (they must begin with \"SAUCE00\")")
endif()

math(EXPR at "${sauce} + 90")
read_le(${at} 4 file_size)
math(EXPR at "${sauce} + 94")
read_le(${at} 1 data_type)
math(EXPR at "${sauce} + 95")
read_le(${at} 1 file_type)
math(EXPR at "${sauce} + 104")
read_le(${at} 1 comment_lines)

if(NOT data_type EQUAL 5)
  refuse("SAUCE DataType is ${data_type}; a BinaryText picture has DataType 5")
endif()
if(NOT file_type EQUAL 120)
  math(EXPR width "${file_type} * 2")
  refuse("SAUCE FileType is ${file_type} (${width} columns); the picture must be 240 columns wide (FileType 120)")
endif()
if(NOT file_size EQUAL cells)
  refuse("SAUCE FileSize is ${file_size}; the picture is ${cells} bytes")
endif()

# What stands before the record: the cells, the end-of-file byte, the comment block.
set(comment_size 0)
if(comment_lines GREATER 0)
  math(EXPR comment_size "5 + 64 * ${comment_lines}")
endif()
math(EXPR body "${sauce} - ${comment_size} - 1")
if(body LESS 0)
  refuse("SAUCE announces ${comment_lines} comment lines but the file has no room for them")
endif()
if(comment_lines GREATER 0)
  math(EXPR comnt_hex "(${body} + 1) * 2")
  string(SUBSTRING "${hex}" ${comnt_hex} 10 comnt)
  if(NOT comnt STREQUAL "434f4d4e54")
    refuse("SAUCE announces ${comment_lines} comment lines but there is no COMNT block before the record")
  endif()
endif()
if(NOT body EQUAL cells)
  refuse("${body} bytes of picture data before the SAUCE record; a 240 x 25 picture is exactly ${cells}")
endif()

math(EXPR eof_hex "${cells} * 2")
string(SUBSTRING "${hex}" ${eof_hex} 2 eof)
if(NOT eof STREQUAL "1a")
  refuse("byte ${cells} is 0x${eof}, not the end-of-file byte 0x1a before the SAUCE record")
endif()

string(SUBSTRING "${hex}" 0 ${eof_hex} body)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${body}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by embed_picture.cmake; edit the picture, not this file.\n"
  "#include \"assets/intro_picture.h\"\n\n"
  "const uint8_t IntroPicture[IntroPictureBytes] = {\n  ${bytes}\n};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
