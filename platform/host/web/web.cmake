# The web page: the program on the emulated PC, built with emscripten into a
# static page (index.html, its script, intro.js and intro.wasm) that any static
# file server can serve, with INTRO.COM and INTRO.IMG to download (from a DOS
# build of their own) and a preview picture for links to it.

if(NOT EMSCRIPTEN)
  message(FATAL_ERROR
    "INTRO_TARGET=web builds with emscripten: configure with `cmake --preset web` "
    "(Debian's package emscripten; tools/setup-debian.sh installs it).")
endif()

set(INTRO_WEB_PAGE_DIR ${CMAKE_BINARY_DIR}/page CACHE PATH "Where the page's files go")
set(INTRO_WEB_URL "" CACHE STRING
    "Where the page will be served (https://example.org/intro/), for the absolute address of its preview picture in links; empty: relative")

# The rooms the page shares with the Linux program, each built here with only
# what the page needs (each room's file says what): the machine, the renderer
# and the view cache, the key map, the clocks and the run control, key scripts,
# key recording, the trace and the exit codes, the program with its binding,
# and the library layer (the shared files, the picture's reader, the packer and
# the boot image for the downloads).
include(${CMAKE_SOURCE_DIR}/lib/lib.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/machine/machine.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/render/render.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/frontend/frontend.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/program.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/session/session.cmake)

# Exceptions: the machine ends a run by unwinding to Machine::Run with a C++
# exception, which is the only one thrown and the only one caught. Only
# machine.cpp, which throws and catches it, is built with exception handling;
# everything else is built without, so that emscripten does not route its calls
# through JavaScript to catch exceptions on the way (and Asyncify does not then
# instrument them). What frames without handlers leave on the heap when a run
# ends goes with the run's module instance. Nothing asks a type its name or
# casts down at run time, so no library carries type information (3 KB less to
# load; the exception's type still has its own, which catching needs).
foreach(library files machine render frontend program session)
  target_compile_options(${library} PRIVATE -fno-exceptions -fno-rtti)
endforeach()
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/host/machine/machine.cpp PROPERTIES
  COMPILE_OPTIONS "-fexceptions")

add_executable(intro_web ${CMAKE_CURRENT_LIST_DIR}/web_main.cpp)
target_compile_options(intro_web PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(intro_web PRIVATE program session frontend render machine files intro_warnings)

# Asyncify instruments every function that may be on the stack when the run
# sleeps; it cannot see where indirect calls go and assumes the worst of them.
# asyncify_remove.txt names what never is: library code, the renderer,
# destructors, the replay on the virtual clock.
set(INTRO_WEB_LIBRARY ${CMAKE_CURRENT_LIST_DIR}/web_library.js)
set(INTRO_ASYNCIFY_REMOVE ${CMAKE_CURRENT_LIST_DIR}/asyncify_remove.txt)
set_target_properties(intro_web PROPERTIES
  OUTPUT_NAME intro
  RUNTIME_OUTPUT_DIRECTORY ${INTRO_WEB_PAGE_DIR}
  LINK_DEPENDS "${INTRO_WEB_LIBRARY};${INTRO_ASYNCIFY_REMOVE}")
target_link_options(intro_web PRIVATE
  --js-library ${INTRO_WEB_LIBRARY}
  --no-entry -sMODULARIZE=1 -sEXPORT_NAME=createIntro -sENVIRONMENT=web
  -sFILESYSTEM=0 -sINITIAL_MEMORY=16777216 -sTOTAL_STACK=1048576
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=intro_js_sleep_until,intro_js_hold
  -sASYNCIFY_REMOVE=@${INTRO_ASYNCIFY_REMOVE}
  -fexceptions -sDISABLE_EXCEPTION_CATCHING=0
  -sMALLOC=emmalloc -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString
  # The glue reads only what page.js gives it, and decodes text with the
  # browser's TextDecoder (every browser the page runs in has one).
  -sINCOMING_MODULE_JS_API=instantiateWasm,print,printErr -sTEXTDECODER=2)

# The page itself. Its script is served with its comments and white space left
# out, by emscripten's own JavaScript optimizer (the one that makes intro.js);
# index.html is configured with the page's address, if given.
find_program(INTRO_NODE node REQUIRED)
# Emscripten 3.1.6 (Debian 12) has it as acorn-optimizer.js with a pass named
# minifyWhitespace; 3.1.69 (Debian 13) as acorn-optimizer.mjs with an option.
# Either takes the script first, then what to do with it.
if(EXISTS ${EMSCRIPTEN_ROOT_PATH}/tools/acorn-optimizer.mjs)
  set(INTRO_JS_OPTIMIZER ${EMSCRIPTEN_ROOT_PATH}/tools/acorn-optimizer.mjs)
  set(INTRO_JS_MINIFY --minify-whitespace)
else()
  set(INTRO_JS_OPTIMIZER ${EMSCRIPTEN_ROOT_PATH}/tools/acorn-optimizer.js)
  set(INTRO_JS_MINIFY minifyWhitespace)
endif()
# A script of the page's, served minified: written whole under a temporary
# name, then renamed.
function(intro_page_script name)
  add_custom_command(
    OUTPUT ${INTRO_WEB_PAGE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INTRO_WEB_PAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
            ${INTRO_NODE} ${INTRO_JS_OPTIMIZER} ${CMAKE_CURRENT_LIST_DIR}/${name} ${INTRO_JS_MINIFY}
            > ${INTRO_WEB_PAGE_DIR}/${name}.part
    COMMAND ${CMAKE_COMMAND} -E rename ${INTRO_WEB_PAGE_DIR}/${name}.part
            ${INTRO_WEB_PAGE_DIR}/${name}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${name}
    COMMENT "Page: ${name}")
  set(INTRO_WEB_PAGE_FILES ${INTRO_WEB_PAGE_FILES} ${INTRO_WEB_PAGE_DIR}/${name} PARENT_SCOPE)
endfunction()
intro_page_script(page.js)
set(INTRO_WEB_BASE "${INTRO_WEB_URL}")
if(INTRO_WEB_BASE AND NOT INTRO_WEB_BASE MATCHES "/$")
  string(APPEND INTRO_WEB_BASE "/")
endif()
# index.html is served without the indentation of its lines, which shows nothing.
configure_file(${CMAKE_CURRENT_LIST_DIR}/index.html ${CMAKE_CURRENT_BINARY_DIR}/index.html @ONLY)
file(READ ${CMAKE_CURRENT_BINARY_DIR}/index.html INTRO_WEB_INDEX)
string(REGEX REPLACE "\n[ ]+" "\n" INTRO_WEB_INDEX "${INTRO_WEB_INDEX}")
file(CONFIGURE OUTPUT ${INTRO_WEB_PAGE_DIR}/index.html CONTENT "${INTRO_WEB_INDEX}" @ONLY)

# A picture of the user's (dropped on the page or chosen): picture.js, and the
# picture reader and the packer of lib/picture_pack/picture_pack.h as pack.js and
# pack.wasm, which only that script loads, when a picture first comes.
intro_page_script(picture.js)

# The video recorder, which the page loads when the first video is asked for.
intro_page_script(video.js)
add_executable(pack_web ${CMAKE_CURRENT_LIST_DIR}/web_pack.cpp)
target_compile_options(pack_web PRIVATE -fno-exceptions)
target_link_libraries(pack_web PRIVATE picture_pack intro_warnings)
set_target_properties(pack_web PROPERTIES OUTPUT_NAME pack
                      RUNTIME_OUTPUT_DIRECTORY ${INTRO_WEB_PAGE_DIR})
target_link_options(pack_web PRIVATE
  --no-entry -sMODULARIZE=1 -sEXPORT_NAME=createPack -sENVIRONMENT=web -sFILESYSTEM=0
  -sALLOW_MEMORY_GROWTH=1 -sMALLOC=emmalloc -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString -sINCOMING_MODULE_JS_API=print,printErr
  -sTEXTDECODER=2)

# The downloads: the DOS program and the boot image, from the DOS build.
include(${CMAKE_SOURCE_DIR}/platform/dos/dos_build.cmake)
foreach(file INTRO.COM INTRO.IMG picture-place.txt)
  add_custom_command(
    OUTPUT ${INTRO_WEB_PAGE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${INTRO_DOS_BINARY_DIR}/${file}
            ${INTRO_WEB_PAGE_DIR}/${file}
    DEPENDS intro_dos ${INTRO_DOS_BINARY_DIR}/${file}
    COMMENT "Page: ${file}")
  list(APPEND INTRO_WEB_PAGE_FILES ${INTRO_WEB_PAGE_DIR}/${file})
endforeach()

# The preview picture for links to the page: a frame of the intro on the VGA,
# shown 4:3, written by a program of the page's build run under node.
add_executable(web_preview ${CMAKE_CURRENT_LIST_DIR}/web_preview.cpp)
target_compile_options(web_preview PRIVATE -fno-exceptions)
target_link_libraries(web_preview PRIVATE program session frontend render machine files intro_warnings)
target_link_options(web_preview PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sSINGLE_FILE=1
  -sINITIAL_MEMORY=33554432 -fexceptions -sDISABLE_EXCEPTION_CATCHING=0)
add_custom_command(
  OUTPUT ${INTRO_WEB_PAGE_DIR}/preview.png
  COMMAND web_preview ${INTRO_WEB_PAGE_DIR}/preview.png
  DEPENDS web_preview
  COMMENT "Page: preview.png")
list(APPEND INTRO_WEB_PAGE_FILES ${INTRO_WEB_PAGE_DIR}/preview.png)
add_custom_target(intro_web_page ALL DEPENDS ${INTRO_WEB_PAGE_FILES})
