# Extra wiring for the test executable (included by platform/host/host.cmake).

# The picture: picture_test.cpp reads the source through the tool's library, runs
# the build step (embed_picture) on broken pictures and the picture tool on broken
# sources.
target_link_libraries(intro_tests PRIVATE picture_source)
add_dependencies(intro_tests embed_picture)
target_compile_definitions(intro_tests PRIVATE INTRO_EMBED_PICTURE="$<TARGET_FILE:embed_picture>"
  INTRO_VERSION="${PROJECT_VERSION}" INTRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
if(TARGET picture)
  add_dependencies(intro_tests picture)
  target_compile_definitions(intro_tests PRIVATE INTRO_PICTURE_TOOL="$<TARGET_FILE:picture>")
endif()

# The command-line tests run the intro itself, and the other programs.
add_dependencies(intro_tests intro record_frames make_boot_image)

# The packer's tests read the DOS build's INTRO.COM (tests/dos/dos_tests.cmake).
target_link_libraries(intro_tests PRIVATE intro_pack)
add_dependencies(intro_tests intro_dos pack_com)

# The unpacker runs first, on any PC: 8086 code only (tools/pack/com_stub.S).
add_test(NAME Pack.TheUnpackerIs8086Code
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${INTRO_STUB_OBJDUMP} -DOBJECT=${CMAKE_BINARY_DIR}/pack/com_stub.o
          -P ${CMAKE_SOURCE_DIR}/tests/pack_8086.cmake)
add_test(NAME Pack.The8086CheckRefusesLaterCode
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${INTRO_STUB_OBJDUMP} -DCXX=${INTRO_STUB_CXX} -DMODE=self-test
          -DDIR=${CMAKE_BINARY_DIR}/pack/self-test -P ${CMAKE_SOURCE_DIR}/tests/pack_8086.cmake)
set_tests_properties(Pack.TheUnpackerIs8086Code Pack.The8086CheckRefusesLaterCode PROPERTIES TIMEOUT 60)

# The names ctest shows, parametrised cases included, are readable.
add_test(NAME TestNames.EveryParametrisedCaseSaysWhatItIs
  COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_SOURCE_DIR}/tests/test_names.cmake)
set_tests_properties(TestNames.EveryParametrisedCaseSaysWhatItIs PROPERTIES TIMEOUT 60)
