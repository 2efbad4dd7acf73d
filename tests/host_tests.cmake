# The Linux build's test executable and its tests (included by tests/tests.cmake).

file(GLOB INTRO_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
list(REMOVE_ITEM INTRO_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/frontend_run_control_test.cpp)
add_executable(intro_tests ${INTRO_TEST_SOURCES})
target_link_libraries(intro_tests PRIVATE session record_encoding picture_source picture_pack intro_pack intro_version
                      GTest::gtest GTest::gtest_main intro_warnings)
target_compile_definitions(intro_tests PRIVATE
  INTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" INTRO_BINARY_DIR="${CMAKE_BINARY_DIR}"
  INTRO_EMBED_PICTURE="$<TARGET_FILE:embed_picture>" INTRO_PICTURE_TOOL="$<TARGET_FILE:silkscroll-picture>"
  INTRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
gtest_discover_tests(intro_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# picture_test.cpp runs the build step (embed_picture) on broken pictures and
# the picture tool on broken sources; the command-line tests run the intro
# itself and the other programs; the packer's tests read the DOS build's
# INTRO.COM (tests/dos/dos_tests.cmake).
add_dependencies(intro_tests embed_picture silkscroll-picture silkscroll record_frames make_boot_image intro_dos
                 pack_com)

# Every variable of the program is one the start-up clears.
add_test(NAME ProgramStorage.EveryVariableIsClearedAtStartUp
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:program>
          -P ${CMAKE_SOURCE_DIR}/tests/program_storage.cmake)
set_tests_properties(ProgramStorage.EveryVariableIsClearedAtStartUp PROPERTIES TIMEOUT 60)

# A run's end unwinds through the program's frames: each has its unwind table.
add_test(NAME ProgramStorage.EveryFrameCanBeUnwound
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:program>
          -P ${CMAKE_SOURCE_DIR}/tests/program_unwinding.cmake)
set_tests_properties(ProgramStorage.EveryFrameCanBeUnwound PROPERTIES TIMEOUT 60)

# The unpacker runs first, on any PC: 8086 code only (lib/pack/com_stub.S).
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

# INTRO.COM's code is 8086 code: the lowering and the classifier (tests/lower86).
include(${CMAKE_SOURCE_DIR}/tests/lower86/lower86.cmake)
