# Installing the programs and the Debian package (included by platform/host/host.cmake;
# its tests are in tests/package/package_tests.cmake).
#
#   cmake --install build/host --prefix /usr/local
#   cpack -G DEB -B build/package --config build/host/CPackConfig.cmake
#                                              # build/package/silkscroll_VERSION_amd64.deb
#
# installs silkscroll and silkscroll-picture, INTRO.COM, INTRO.IMG and the record of
# where INTRO.COM carries its picture (under share/silkscroll), a
# man page for each program (silkscroll(6), silkscroll-picture(1)), their bash
# completion, and the README, the licence and the changelog. Only what it installs
# needs to be built first (tools/run-intro.sh builds it: the `installed` target),
# not the tests.

include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The man pages as the build tree has them (for the docs tests), naming the
# configured prefix; the installed ones name the prefix they are installed under.
set(INTRO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(INTRO_MAN_PAGES silkscroll.6 silkscroll-picture.1)
foreach(page ${INTRO_MAN_PAGES})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${page}.in ${INTRO_MAN_DIR}/${page} @ONLY)
endforeach()
# The changelog, compressed as Debian keeps it.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
# Everything the install takes from the build.
add_custom_target(installed DEPENDS silkscroll silkscroll-picture silkscroll_video intro_dos
                                    changelog)

install(TARGETS silkscroll silkscroll-picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The recording's encoder module (platform/host/record/record.cmake), where
# silkscroll looks for it.
install(TARGETS silkscroll_video LIBRARY DESTINATION ${INTRO_VIDEO_MODULE_INSTALL_DIR})
# The DOS files, and where INTRO.COM carries its picture (for silkscroll-picture pack).
install(FILES ${INTRO_DOS_BINARY_DIR}/INTRO.COM ${INTRO_DOS_BINARY_DIR}/INTRO.IMG
              ${INTRO_DOS_BINARY_DIR}/picture-place.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/silkscroll)
# Each man page made for the prefix it is installed under (CPack installs under
# /usr), then compressed.
foreach(page ${INTRO_MAN_PAGES})
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_FULL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    set(page \"${CMAKE_BINARY_DIR}/man-installed/${page}\")
    file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/man-installed\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/${page}.in\" \"\${page}\" @ONLY)
    execute_process(COMMAND gzip -9 -n -f \"\${page}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"gzip \${page}: \${failed}\")
    endif()
    file(INSTALL \"\${page}.gz\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man${section}\")")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/silkscroll
              ${CMAKE_SOURCE_DIR}/packaging/bash-completion/silkscroll-picture
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/changelog.gz
              ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME silkscroll)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the silkscroll authors <silkscroll@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode intro that slides one wide picture by the pixel")
set(CPACK_PACKAGE_DESCRIPTION [[A small MS-DOS text-mode intro: one picture three screens wide, slid
sideways pixel by pixel with the VGA's hardware scrolling; the arrows
steer, Esc ends it.

silkscroll runs it on an emulated PC in a window, a terminal or
headless, and records it as video or GIF; INTRO.COM is the DOS program
itself, for DOSBox or a real PC; silkscroll-picture builds and previews
the picture and other BinaryText art.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the programs link (dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox, qemu-system-x86")
set(CPACK_STRIP_FILES ON)
include(CPack)
