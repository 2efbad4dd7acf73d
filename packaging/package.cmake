# Installing the programs and the Debian package (included by platform/host/host.cmake;
# its tests are in tests/package/package_tests.cmake).
#
#   cmake --install build/host --prefix /usr/local
#   cpack -G DEB --config build/host/CPackConfig.cmake    # silkscroll_VERSION_amd64.deb
#
# installs silkscroll and silkscroll-picture, INTRO.COM (under share/silkscroll), a
# man page for each program (silkscroll(6), silkscroll-picture(1)) and their bash
# completion.

include(GNUInstallDirs)

set(INTRO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(INTRO_MAN_PAGES)
foreach(page silkscroll.6 silkscroll-picture.1)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${page}.in ${INTRO_MAN_DIR}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${INTRO_MAN_DIR}/${page}.gz
    COMMAND gzip -9 -n -c ${INTRO_MAN_DIR}/${page} > ${INTRO_MAN_DIR}/${page}.gz
    DEPENDS ${INTRO_MAN_DIR}/${page}
    COMMENT "Compressing the man page ${page}")
  list(APPEND INTRO_MAN_PAGES ${INTRO_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${INTRO_MAN_PAGES})

install(TARGETS silkscroll RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The recording's encoder module (platform/host/record/record.cmake), where
# silkscroll looks for it.
install(TARGETS silkscroll_video LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/silkscroll)
install(TARGETS silkscroll-picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The DOS files, and where INTRO.COM carries its picture (for silkscroll-picture pack).
install(FILES ${INTRO_DOS_BINARY_DIR}/INTRO.COM ${INTRO_DOS_BINARY_DIR}/INTRO.IMG
              ${INTRO_DOS_BINARY_DIR}/picture-place.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/silkscroll)
install(FILES ${INTRO_MAN_DIR}/silkscroll.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${INTRO_MAN_DIR}/silkscroll-picture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/silkscroll
              ${CMAKE_SOURCE_DIR}/packaging/bash-completion/silkscroll-picture
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME silkscroll)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "silkscroll maintainers <silkscroll@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode intro that slides one wide picture by the pixel")
set(CPACK_PACKAGE_DESCRIPTION
  "A small MS-DOS text-mode intro: one picture three screens wide, slid sideways pixel by pixel with the VGA's hardware scrolling; the arrows steer, Esc ends it. silkscroll runs it on an emulated PC in a window, a terminal or headless; INTRO.COM is the DOS program itself; silkscroll-picture builds and previews the picture and other BinaryText art.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the programs link (dpkg-shlibdeps)
set(CPACK_STRIP_FILES ON)
include(CPack)

