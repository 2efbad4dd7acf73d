# The program on the emulated PC: its own code (the same files the DOS build
# builds), held to the freestanding rules, and the binding of platform.h to the
# machine (platform_impl.h, runtime.cpp, program_variables.cpp) in one library,
# so that the program's calls and the start-up's call of the program resolve
# inside it. The page clears the program's variables its own way
# (web/program_variables.cpp).
if(EMSCRIPTEN)
  set(INTRO_PROGRAM_VARIABLES ${CMAKE_CURRENT_LIST_DIR}/web/program_variables.cpp)
else()
  set(INTRO_PROGRAM_VARIABLES ${CMAKE_CURRENT_LIST_DIR}/program_variables.cpp)
endif()
add_library(program STATIC ${INTRO_PROGRAM_SOURCES} ${INTRO_PICTURE_CPP}
            ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp ${INTRO_PROGRAM_VARIABLES})
# A run ends by throwing from the machine (Machine::Stop) through the program's
# frames to Machine::Run. The program is built without exceptions (it has no
# handlers and no cleanups to run), but its frames are unwound through all the
# same: on Linux they carry unwind tables, asked for here rather than left to
# the compiler's default (tests/program_unwinding.cmake checks the library).
# The page builds the same frames its own way (web/web.cmake).
set(INTRO_PROGRAM_FLAGS ${INTRO_FREESTANDING_FLAGS} -ffreestanding)
if(NOT EMSCRIPTEN)
  list(APPEND INTRO_PROGRAM_FLAGS -funwind-tables)
endif()
set_source_files_properties(${INTRO_PROGRAM_SOURCES} ${INTRO_PICTURE_CPP} PROPERTIES
  COMPILE_OPTIONS "${INTRO_PROGRAM_FLAGS}")
# platform.h finds "platform_impl.h" in this folder.
target_include_directories(program PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(program PUBLIC machine render PRIVATE intro_warnings)
