# Recordings of the emulated display: video and GIF through Debian's FFmpeg
# libraries (libavformat, libavcodec, libswscale, libavutil).
#
# The encoding is a module of its own (libsilkscroll_video.so, beside the programs in
# the build, under lib/ARCH/silkscroll when installed), which the record library loads the
# first time a recording is asked for: the libraries, and the hundred others they
# bring, are not loaded by a run that records nothing. Reading recordings back
# (the tests, record_frames) links the libraries directly (record_decode).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
include(GNUInstallDirs)

# What the module does without the libraries (the colour conversion into the
# encoders' planes, the MP4's length in its index), in the module and, for the
# tests and the benchmarks, beside it.
add_library(record_encoding STATIC ${CMAKE_CURRENT_LIST_DIR}/yuv.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/mp4_duration.cpp)
target_include_directories(record_encoding PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(record_encoding PRIVATE intro_warnings)
set_target_properties(record_encoding PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden)

add_library(silkscroll_video MODULE ${CMAKE_CURRENT_LIST_DIR}/video_encoder.cpp)
target_include_directories(silkscroll_video PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(silkscroll_video PRIVATE record_encoding PkgConfig::FFMPEG intro_warnings)
# GCC 14 notes that 32-byte vectors passed by value (the colour conversion's,
# inlined within its files) changed ABI in GCC 4.6: nothing crosses a library
# boundary that way, so the note says nothing here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(silkscroll_video PRIVATE -Wno-psabi)
  target_compile_options(record_encoding PRIVATE -Wno-psabi)
endif()
set_target_properties(silkscroll_video PROPERTIES OUTPUT_NAME silkscroll_video PREFIX lib
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)

add_library(record STATIC ${CMAKE_CURRENT_LIST_DIR}/recording.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/video_file.cpp)
target_include_directories(record PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(record PUBLIC machine render files Threads::Threads ${CMAKE_DL_LIBS}
                      PRIVATE intro_warnings)
# Where the module is installed (packaging/package.cmake): a private folder in the
# multiarch library folder, which is not one the dynamic linker searches, so that
# the package needs no ldconfig. The programs find it relative to their own folder.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(INTRO_VIDEO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/${CMAKE_LIBRARY_ARCHITECTURE}/silkscroll)
else()
  set(INTRO_VIDEO_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/silkscroll)
endif()
file(RELATIVE_PATH INTRO_VIDEO_MODULE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${INTRO_VIDEO_MODULE_INSTALL_DIR})
target_compile_definitions(record PRIVATE INTRO_VIDEO_MODULE_DIR="${INTRO_VIDEO_MODULE_DIR}")
add_dependencies(record silkscroll_video)

add_library(record_decode STATIC ${CMAKE_CURRENT_LIST_DIR}/decode.cpp)
target_include_directories(record_decode PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(record_decode PUBLIC record PkgConfig::FFMPEG PRIVATE intro_warnings)
