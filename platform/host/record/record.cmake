# Recordings of the emulated display: video and GIF through Debian's FFmpeg
# libraries (libavformat, libavcodec, libswscale, libavutil).

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)

file(GLOB INTRO_RECORD_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(intro_record STATIC ${INTRO_RECORD_SOURCES})
target_include_directories(intro_record PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_record PUBLIC intro_machine intro_render intro_output
                      PkgConfig::FFMPEG Threads::Threads)

# Looks into a recording frame by frame (stream facts, frame times, PNGs).
add_executable(record_frames ${CMAKE_SOURCE_DIR}/tools/record/record_frames.cpp)
target_link_libraries(record_frames PRIVATE intro_record)
