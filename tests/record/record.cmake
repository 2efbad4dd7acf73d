# Recordings: what --record writes, read back with the same libraries; key
# recording; the command line's recording options, run in and out of process.

add_executable(intro_record_tests ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp)
target_link_libraries(intro_record_tests PRIVATE session record_decode GTest::gtest
                      GTest::gtest_main intro_warnings)
target_compile_definitions(intro_record_tests PRIVATE INTRO_EXECUTABLE="$<TARGET_FILE:silkscroll>"
                           INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(intro_record_tests silkscroll record_frames)
gtest_discover_tests(intro_record_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
