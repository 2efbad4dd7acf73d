# Extra wiring for the test executable (included by platform/host/host.cmake).

# The picture: picture_test.cpp reads the source through the tool's library, runs
# the build step (embed_picture) on broken pictures and the picture tool on broken
# sources.
target_link_libraries(intro_tests PRIVATE picture_source)
add_dependencies(intro_tests embed_picture)
target_compile_definitions(intro_tests PRIVATE INTRO_EMBED_PICTURE="$<TARGET_FILE:embed_picture>"
  INTRO_VERSION="${PROJECT_VERSION}")
if(TARGET picture)
  add_dependencies(intro_tests picture)
  target_compile_definitions(intro_tests PRIVATE INTRO_PICTURE_TOOL="$<TARGET_FILE:picture>")
endif()
