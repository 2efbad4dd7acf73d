# The Linux build: the program on the emulated PC, its tools, tests and benchmarks.

option(INTRO_SANITIZE "Build with AddressSanitizer and UBSan" OFF)
option(INTRO_FUZZ "Build the fuzz targets (clang's libFuzzer; the fuzz preset)" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
if(INTRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(INTRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PNG REQUIRED)

# The program's own code, held to the freestanding rules, over the host platform.
add_library(intro_program STATIC ${INTRO_PROGRAM_SOURCES} ${INTRO_PICTURE_CPP})
target_include_directories(intro_program PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/host)
target_compile_options(intro_program PRIVATE ${INTRO_FREESTANDING_FLAGS} -ffreestanding)

# The emulated PC.
file(GLOB INTRO_MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/machine/*.cpp)
add_library(intro_machine STATIC ${INTRO_MACHINE_SOURCES})
target_include_directories(intro_machine PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/host)

# What every program shares: output files, signals, standard streams, messages,
# input files (shared_sources.cmake).
include(${CMAKE_SOURCE_DIR}/platform/host/shared_sources.cmake)
add_library(intro_output STATIC ${INTRO_SHARED_SOURCES})
target_include_directories(intro_output PUBLIC ${CMAKE_SOURCE_DIR})

# The text-mode renderer (snapshots, window, terminal, picture preview).
file(GLOB INTRO_RENDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/render/*.cpp)
if(INTRO_RENDER_SOURCES)
  add_library(intro_render STATIC ${INTRO_RENDER_SOURCES})
  target_include_directories(intro_render PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(intro_render PUBLIC PNG::PNG intro_output)
  include(${CMAKE_SOURCE_DIR}/platform/host/render/render.cmake OPTIONAL)
endif()

# Recordings (video and GIF).
include(${CMAKE_SOURCE_DIR}/platform/host/record/record.cmake)

# Frontends and the host executable.
include(${CMAKE_SOURCE_DIR}/platform/host/frontend/frontend.cmake OPTIONAL)
file(GLOB INTRO_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
list(FILTER INTRO_HOST_SOURCES EXCLUDE REGEX
     ".*/(main|output_file|signals|standard_streams|message_text|input_file)\\.cpp$")
add_library(intro_host STATIC ${INTRO_HOST_SOURCES})
target_link_libraries(intro_host PUBLIC intro_program intro_machine intro_output intro_record)
target_compile_definitions(intro_host PRIVATE INTRO_VERSION="${PROJECT_VERSION}")
if(TARGET intro_render)
  target_link_libraries(intro_host PUBLIC intro_render)
endif()
if(TARGET intro_frontend)
  target_link_libraries(intro_host PUBLIC intro_frontend)
endif()

# The program calls into the host platform, which calls into the program.
target_link_libraries(intro_program INTERFACE intro_host)

add_executable(intro ${CMAKE_SOURCE_DIR}/platform/host/main.cpp)
target_link_libraries(intro PRIVATE intro_host)

add_executable(test_pattern ${CMAKE_SOURCE_DIR}/tools/test_pattern.cpp)
target_link_libraries(test_pattern PRIVATE intro_output)

# The boot image's writer, built here too for the tests and the fuzz target
# (the DOS build makes its own, and the image with it).
add_library(intro_boot_image STATIC ${CMAKE_SOURCE_DIR}/platform/dos/boot/make_boot_image.cpp)
target_compile_definitions(intro_boot_image PRIVATE INTRO_BOOT_IMAGE_NO_MAIN)
target_link_libraries(intro_boot_image PUBLIC intro_output)
add_executable(make_boot_image ${CMAKE_SOURCE_DIR}/platform/dos/boot/make_boot_image.cpp)
target_link_libraries(make_boot_image PRIVATE intro_output)
include(${CMAKE_SOURCE_DIR}/tools/tools.cmake OPTIONAL)

# Tests.
enable_testing()
include(GoogleTest)
file(GLOB INTRO_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_executable(intro_tests ${INTRO_TEST_SOURCES})
target_link_libraries(intro_tests PRIVATE intro_host GTest::gtest GTest::gtest_main)
target_compile_definitions(intro_tests PRIVATE
  INTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(intro_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
include(${CMAKE_SOURCE_DIR}/tests/tests.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/tests/dos/dos_tests.cmake)
include(${CMAKE_SOURCE_DIR}/tests/record/record.cmake)
add_test(NAME ProgramStorage.EveryVariableIsClearedAtStartUp
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:intro_program>
          -P ${CMAKE_SOURCE_DIR}/tests/program_storage.cmake)
set_tests_properties(ProgramStorage.EveryVariableIsClearedAtStartUp PROPERTIES TIMEOUT 60)

# Benchmarks.
file(GLOB INTRO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(INTRO_BENCH_SOURCES)
  add_executable(intro_bench ${INTRO_BENCH_SOURCES})
  target_link_libraries(intro_bench PRIVATE intro_host benchmark::benchmark benchmark::benchmark_main)
endif()

# Fuzz targets.
if(INTRO_FUZZ)
  include(${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz.cmake)
endif()

# Installing, and the Debian package.
include(${CMAKE_SOURCE_DIR}/packaging/package.cmake)
