# The package and the documents (included by tests/tests.cmake).

# The package built, installed into a scratch root and run (the release build
# only: the sanitizers' runtime does not belong in a package).
if(NOT INTRO_SANITIZE)
  add_test(NAME package.deb-installs-and-runs
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
            --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION} --picture ${INTRO_PICTURE_BIN}
            --work ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package.deb-installs-and-runs PROPERTIES TIMEOUT 300)
endif()

# The man pages, the completion and the READMEs agree with --help.
add_test(NAME docs.every-option-in-man-pages-and-completion
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/docs_agree.sh
          --intro $<TARGET_FILE:silkscroll> --picture $<TARGET_FILE:silkscroll-picture>
          --man ${INTRO_MAN_DIR} --source ${CMAKE_SOURCE_DIR})
set_tests_properties(docs.every-option-in-man-pages-and-completion PROPERTIES TIMEOUT 60)
