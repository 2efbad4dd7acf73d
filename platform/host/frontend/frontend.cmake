# Where the emulated display and keyboard meet a person: the window (SDL2, with
# X11 for what SDL2 does not say), the terminal, the run control, on the host's
# real clock. The page builds only the key map, the real-time clock, the
# refresh lock, the run control and the frame step, which need neither.
if(EMSCRIPTEN)
  add_library(frontend STATIC ${CMAKE_CURRENT_LIST_DIR}/key_map.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/real_time_clock.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/refresh_lock.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/run_control.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/frame_step.cpp)
  target_link_libraries(frontend PUBLIC machine)
else()
  find_package(SDL2 REQUIRED)
  find_package(Threads REQUIRED)
  find_package(X11 REQUIRED)
  # terminfo, for what the terminal TERM names can do.
  find_library(INTRO_TINFO_LIBRARY tinfo REQUIRED)
  file(GLOB INTRO_FRONTEND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  add_library(frontend STATIC ${INTRO_FRONTEND_SOURCES})
  target_link_libraries(frontend PUBLIC SDL2::SDL2 X11::X11 X11::xcb Threads::Threads machine render
                        record files ${INTRO_TINFO_LIBRARY})
endif()
target_include_directories(frontend PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(frontend PRIVATE intro_warnings)
