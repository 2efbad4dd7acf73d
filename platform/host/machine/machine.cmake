# The emulated PC: its chips, BIOS and DOS, and the processor's actions.
# Nothing here needs more than the C++ library.
file(GLOB INTRO_MACHINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(machine STATIC ${INTRO_MACHINE_SOURCES})
target_include_directories(machine PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(machine PRIVATE intro_warnings)
