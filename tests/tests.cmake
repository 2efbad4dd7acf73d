# Extra wiring for the test executable (included by platform/host/host.cmake).

# The picture: picture_test.cpp reads the source through the tool's library, runs
# the build step (assets/embed_picture.cmake) on broken pictures and the picture
# tool on broken sources.
target_link_libraries(intro_tests PRIVATE picture_source)
target_compile_definitions(intro_tests PRIVATE INTRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
if(TARGET picture)
  add_dependencies(intro_tests picture)
  target_compile_definitions(intro_tests PRIVATE INTRO_PICTURE_TOOL="$<TARGET_FILE:picture>")
endif()

# The command-line tests run the intro itself.
add_dependencies(intro_tests intro)
target_compile_definitions(intro_tests PRIVATE INTRO_VERSION="${PROJECT_VERSION}")
