# Installing the programs and the Debian package (included by platform/host/host.cmake;
# its tests are in tests/package/package_tests.cmake).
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
install(TARGETS picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

