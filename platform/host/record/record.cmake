# Recordings of the emulated display: video and GIF through Debian's FFmpeg
# libraries (libavformat, libavcodec, libswscale, libavutil).
#
# The encoding is a module of its own (libintro_video.so, beside the programs in
# the build, under lib/.../intro when installed), which intro_record loads the
# first time a recording is asked for: the libraries, and the hundred others they
# bring, are not loaded by a run that records nothing. Reading recordings back
# (the tests, record_frames) links the libraries directly (intro_record_decode).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
include(GNUInstallDirs)

add_library(intro_video MODULE ${CMAKE_CURRENT_LIST_DIR}/video_encoder.cpp)
target_include_directories(intro_video PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_video PRIVATE PkgConfig::FFMPEG)
set_target_properties(intro_video PROPERTIES OUTPUT_NAME intro_video PREFIX lib
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)

add_library(intro_record STATIC ${CMAKE_CURRENT_LIST_DIR}/recording.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/video_file.cpp)
target_include_directories(intro_record PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_record PUBLIC intro_machine intro_render intro_output Threads::Threads
                      ${CMAKE_DL_LIBS})
# Where the module is installed, from the programs' folder.
file(RELATIVE_PATH INTRO_VIDEO_MODULE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/intro)
target_compile_definitions(intro_record PRIVATE INTRO_VIDEO_MODULE_DIR="${INTRO_VIDEO_MODULE_DIR}")
add_dependencies(intro_record intro_video)

add_library(intro_record_decode STATIC ${CMAKE_CURRENT_LIST_DIR}/decode.cpp)
target_include_directories(intro_record_decode PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_record_decode PUBLIC intro_record PkgConfig::FFMPEG)

# Looks into a recording frame by frame (stream facts, frame times, PNGs).
add_executable(record_frames ${CMAKE_SOURCE_DIR}/tools/record/record_frames.cpp)
target_link_libraries(record_frames PRIVATE intro_record_decode)
