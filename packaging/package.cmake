# Installing the programs and the Debian package (included by platform/host/host.cmake).
#
#   cmake --install build/host --prefix /usr/local
#   cpack -G DEB --config build/host/CPackConfig.cmake    # intro_VERSION_amd64.deb
#
# installs intro and picture, INTRO.COM (under share/intro), a man page for each
# program and their bash completion.

include(GNUInstallDirs)

set(INTRO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(INTRO_MAN_PAGES)
foreach(page intro picture)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${page}.1.in ${INTRO_MAN_DIR}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${INTRO_MAN_DIR}/${page}.1.gz
    COMMAND gzip -9 -n -c ${INTRO_MAN_DIR}/${page}.1 > ${INTRO_MAN_DIR}/${page}.1.gz
    DEPENDS ${INTRO_MAN_DIR}/${page}.1
    COMMENT "Compressing the man page ${page}(1)")
  list(APPEND INTRO_MAN_PAGES ${INTRO_MAN_DIR}/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${INTRO_MAN_PAGES})

install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The recording's encoder module (platform/host/record/record.cmake), where intro
# looks for it.
install(TARGETS intro_video LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/intro)
if(TARGET picture)
  install(TARGETS picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${INTRO_DOS_BINARY_DIR}/INTRO.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/intro)
install(FILES ${INTRO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/intro
              ${CMAKE_SOURCE_DIR}/packaging/bash-completion/picture
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME intro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "intro maintainers <intro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode intro that slides one wide picture by the pixel")
set(CPACK_PACKAGE_DESCRIPTION
  "A small MS-DOS text-mode intro: one picture three screens wide, slid sideways pixel by pixel with the VGA's hardware scrolling; the arrows steer, Esc ends it. intro runs it on an emulated PC in a window, a terminal or headless; INTRO.COM is the DOS program itself; picture builds and previews the picture and other BinaryText art.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the programs link (dpkg-shlibdeps)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package built, installed into a scratch root and run (the release build
# only: the sanitizers' runtime does not belong in a package).
if(NOT INTRO_SANITIZE)
  add_test(NAME package.deb-installs-and-runs
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
            --build ${CMAKE_BINARY_DIR} --version ${PROJECT_VERSION}
            --work ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package.deb-installs-and-runs PROPERTIES TIMEOUT 300)
endif()

# The man pages, the completion and the READMEs agree with --help.
if(TARGET picture)
  add_test(NAME docs.every-option-in-man-pages-and-completion
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/docs_agree.sh
            --intro $<TARGET_FILE:intro> --picture $<TARGET_FILE:picture>
            --man ${INTRO_MAN_DIR} --source ${CMAKE_SOURCE_DIR})
  set_tests_properties(docs.every-option-in-man-pages-and-completion PROPERTIES TIMEOUT 60)
endif()
