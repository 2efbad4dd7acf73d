# The package and the documents (included by tests/tests.cmake).

# The package built, checked by lintian, installed with apt-get beside Debian's
# packages, run, removed and purged (the release build only: the sanitizers'
# runtime does not belong in a package; root only, else skipped).
if(NOT INTRO_SANITIZE)
  add_test(NAME package.deb-installs-and-runs
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
            --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION}
            --work ${CMAKE_BINARY_DIR}/package-test --readme ${CMAKE_SOURCE_DIR}/README.md
            --picture ${INTRO_PICTURE_BIN})
  set_tests_properties(package.deb-installs-and-runs PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()

# The man pages, the completion and the docs agree with --help (options, exit
# codes, the picture commands).
add_test(NAME docs.every-option-in-man-pages-and-completion
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/docs_agree.sh
          --intro $<TARGET_FILE:silkscroll> --picture $<TARGET_FILE:silkscroll-picture>
          --man ${INTRO_MAN_DIR} --source ${CMAKE_SOURCE_DIR}
          --dos ${INTRO_DOS_BINARY_DIR})
set_tests_properties(docs.every-option-in-man-pages-and-completion PROPERTIES TIMEOUT 60)

# The README's commands in order on a fresh copy of the repository (the release
# build only: it builds a host build of its own, which is what it takes time for).
if(NOT INTRO_SANITIZE)
  add_test(NAME docs.readme-commands-on-a-fresh-copy
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/readme_commands.sh
            --source ${CMAKE_SOURCE_DIR} --work ${CMAKE_BINARY_DIR}/readme-commands)
  set_tests_properties(docs.readme-commands-on-a-fresh-copy PROPERTIES TIMEOUT 1200 PROCESSORS 4)
endif()

# Every link of the README and the docs resolves; the README's picture and the
# programs its commands start are there.
add_test(NAME docs.links-resolve
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/docs_links.sh
          --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR})
set_tests_properties(docs.links-resolve PROPERTIES TIMEOUT 60)

# Every build/... path a page uses is made by the steps that page gives (and is
# in the host build where the host build makes it).
add_test(NAME docs.build-paths-made-by-their-pages-steps
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/docs_paths.sh
          --source ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR})
set_tests_properties(docs.build-paths-made-by-their-pages-steps PROPERTIES TIMEOUT 60)
