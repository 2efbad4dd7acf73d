# Every test of every build is registered from here (included last by the top
# CMakeLists.txt), and what only the tests build: the DOS build's test programs,
# the Linux build's test executables, the page's browser tests.

if(INTRO_TARGET STREQUAL "dos")
  # The programs the DOSBox, Bochs and QEMU tests run beside the intro.
  include(${CMAKE_SOURCE_DIR}/tests/dos/dos_programs.cmake)
  return()
endif()

enable_testing()

if(INTRO_TARGET STREQUAL "web")
  include(${CMAKE_SOURCE_DIR}/tests/web/web_tests.cmake)
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# The tests of what passes frames between threads: the run control, the
# recorder, the window (host-tsan runs these alone, under ThreadSanitizer).
add_executable(intro_run_control_tests ${CMAKE_SOURCE_DIR}/tests/frontend_run_control_test.cpp)
target_link_libraries(intro_run_control_tests PRIVATE frontend GTest::gtest GTest::gtest_main
                      intro_warnings)
gtest_discover_tests(intro_run_control_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
include(${CMAKE_SOURCE_DIR}/tests/record/record.cmake)
include(${CMAKE_SOURCE_DIR}/tests/ui/ui.cmake)
if(INTRO_SANITIZE STREQUAL "thread")
  return()
endif()

include(${CMAKE_SOURCE_DIR}/tests/host_tests.cmake)
include(${CMAKE_SOURCE_DIR}/tests/dos/dos_tests.cmake)
include(${CMAKE_SOURCE_DIR}/tests/package/package_tests.cmake)
if(INTRO_FUZZ)
  include(${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz.cmake)
endif()
