# The Linux build: the program on the emulated PC, its tools and benchmarks.
#
# The library layer (lib/lib.cmake: files, binary_text, intro_pack,
# boot_image, picture_pack), then one library a room of platform/host/, each
# named after it, linked in this order (each uses only the ones before it):
# machine, render, record, frontend, program (the program's own code with the
# binding at the top of platform/host/), session (which holds silkscroll's
# main).

# INTRO_SANITIZE: OFF; ON for AddressSanitizer and UBSan (host-asan, fuzz);
# thread for ThreadSanitizer (host-tsan).
set(INTRO_SANITIZE OFF CACHE STRING "Build with sanitizers: OFF, ON (address and undefined) or thread")
option(INTRO_FUZZ "Build the fuzz targets (clang's libFuzzer; the fuzz preset)" OFF)

if(INTRO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(INTRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
else()
  # Debian's hardening for what is packaged: fortified libc calls (they need the
  # optimizer, so not in a Debug build).
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
# The global offset table read-only once the program has started.
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(INTRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

include(${CMAKE_SOURCE_DIR}/lib/lib.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/machine/machine.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/render/render.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/record/record.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/frontend/frontend.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/program.cmake)
include(${CMAKE_SOURCE_DIR}/platform/host/session/session.cmake)

# The host tools: the picture compiler and previewer, record_frames, the test
# pattern.
include(${CMAKE_SOURCE_DIR}/tools/tools.cmake)

# Benchmarks.
find_package(benchmark REQUIRED)
file(GLOB INTRO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
add_executable(intro_bench ${INTRO_BENCH_SOURCES})
target_link_libraries(intro_bench PRIVATE session record_decode record_encoding benchmark::benchmark
                      benchmark::benchmark_main intro_warnings)

# The DOS build inside this one, under ${CMAKE_BINARY_DIR}/dos (always with g++,
# which alone has -m16): INTRO.COM for the package, and the DOS programs and
# boot images the tests run.
include(${CMAKE_SOURCE_DIR}/platform/dos/dos_build.cmake)

# Installing, and the Debian package.
include(${CMAKE_SOURCE_DIR}/packaging/package.cmake)
