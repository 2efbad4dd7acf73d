# In-process fuzz targets (clang's libFuzzer), built by the fuzz preset. Every
# tests/fuzz/NAME_fuzz.cpp becomes build/fuzz/fuzz/NAME_fuzz, linked with the
# Linux build's libraries; its seed corpus is tests/fuzz/corpus/NAME/. tools/run-tests.sh
# runs every target built here for a bounded number of inputs.
file(GLOB INTRO_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
add_custom_target(fuzz_targets)
foreach(source ${INTRO_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE session picture_tool boot_image record_decode intro_pack
                        intro_warnings)
  target_compile_definitions(${name} PRIVATE INTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${name} intro_dos)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${name})
endforeach()
