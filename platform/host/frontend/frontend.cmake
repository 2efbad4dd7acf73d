# The window (SDL2) and the terminal, on the host's real clock.

find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)
find_package(X11 REQUIRED)

file(GLOB INTRO_FRONTEND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(intro_frontend STATIC ${INTRO_FRONTEND_SOURCES})
target_include_directories(intro_frontend PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(intro_frontend PUBLIC SDL2::SDL2 X11::X11 X11::xcb Threads::Threads intro_machine
                      intro_render intro_output intro_record)

# The tests that run the intro in a real window under Xvfb and in a terminal
# under tmux (they skip, saying why, where those are missing).
include(${CMAKE_SOURCE_DIR}/tests/ui/ui.cmake OPTIONAL)
