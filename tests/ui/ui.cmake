# The intro in a real window under Xvfb, in a terminal under tmux, and in
# xterm, kitty and alacritty under Xvfb. The tests skip, saying why, where
# Xvfb, xdotool, tmux or the terminal is missing.

find_package(X11 REQUIRED)
add_executable(intro_ui_tests ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emulator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_display.cpp)
target_include_directories(intro_ui_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_ui_tests PRIVATE render record_decode X11::X11 X11::Xfixes PNG::PNG
                      GTest::gtest GTest::gtest_main intro_warnings)
target_compile_definitions(intro_ui_tests PRIVATE
  INTRO_EXECUTABLE="$<TARGET_FILE:silkscroll>" INTRO_PICTURE_BIN="${INTRO_PICTURE_BIN}"
  INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(intro_ui_tests silkscroll)
# The tests that hold what they see to real time (the frame rates at each
# speed, a held key's frames) run one at a time (a resource lock), each beside
# other tests but not beside another of them; the rest wait for what they look
# at and run beside anything. (All of them under the lock made the host
# suite's run on 2 cores 182 s instead of 110 s.) The locked ones start first
# (COST), so that their chain, some 45 s, does not come at the end.
set(INTRO_UI_REAL_TIME "Window.PauseStepsAndSpeed:Terminals/EmulatorHold.*")
gtest_discover_tests(intro_ui_tests DISCOVERY_TIMEOUT 60 TEST_FILTER ${INTRO_UI_REAL_TIME}
                     PROPERTIES TIMEOUT 300 LABELS ui RESOURCE_LOCK ui_real_time COST 1000)
gtest_discover_tests(intro_ui_tests DISCOVERY_TIMEOUT 60 TEST_FILTER -${INTRO_UI_REAL_TIME}
                     PROPERTIES TIMEOUT 300 LABELS ui)
