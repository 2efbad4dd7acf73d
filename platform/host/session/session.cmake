# The run the command line asks for: the options, the display it is shown on,
# the session around the machine (its output files, its listeners, its end),
# the trace, the progress line, key scripts and key recording, the exit codes;
# and silkscroll's main. The page builds only the key scripts, key recording,
# the trace and the exit codes, which it shares.
if(EMSCRIPTEN)
  add_library(session STATIC ${CMAKE_CURRENT_LIST_DIR}/key_script.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/bus_trace.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/key_recorder.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/exit_status.cpp)
  target_link_libraries(session PUBLIC machine files)
else()
  add_library(session STATIC
    ${CMAKE_CURRENT_LIST_DIR}/options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exit_status.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bus_trace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_script.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_recorder.cpp)
  target_link_libraries(session PUBLIC program machine render record frontend files
                        PRIVATE binary_text intro_version)

  add_executable(silkscroll ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(silkscroll PRIVATE session intro_warnings)
endif()
target_include_directories(session PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(session PRIVATE intro_warnings)
