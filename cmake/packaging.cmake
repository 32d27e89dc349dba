# Installation of the manual pages, the bash completion, the README and the examples, and the
# Debian package made by CPack. The programs themselves are installed by their own folders:
# mvexterm and mvexboard into bin/, the stand-in compiler into share/mvexterm/, off the PATH.

include(GNUInstallDirs)

# The manual pages are installed compressed, as Debian's manual-page tools expect; -n keeps the
# name and time out of the archive so that the package is the same for the same sources.
find_program(MVEX_GZIP gzip REQUIRED)
set(mvex_man_pages)
foreach(page mvexterm mvexboard)
  set(mvex_man_source ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  set(mvex_man_copy ${PROJECT_BINARY_DIR}/doc/${page}.1)
  add_custom_command(
    OUTPUT ${mvex_man_copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${mvex_man_source} ${mvex_man_copy}
    COMMAND ${MVEX_GZIP} -9nf ${mvex_man_copy}
    DEPENDS ${mvex_man_source}
    COMMENT "Compressing the manual page ${page}.1"
    VERBATIM)
  list(APPEND mvex_man_pages ${mvex_man_copy}.gz)
endforeach()
add_custom_target(mvex_man_page ALL DEPENDS ${mvex_man_pages})
install(FILES ${mvex_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/completion/mvexterm.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mvexterm)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The files to Load into the simulated board, and the rig script that loads and checks one.
install(FILES ${PROJECT_SOURCE_DIR}/examples/hello.hex ${PROJECT_SOURCE_DIR}/examples/blink.mvx
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/load-and-check.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(MVEX_TESTS)
  add_test(NAME BashCompletion.OffersDevicesRatesDelaysAndCommands
           COMMAND bash ${PROJECT_SOURCE_DIR}/completion/mvexterm_completion_test.bash
                   ${PROJECT_SOURCE_DIR}/completion/mvexterm.bash)
  set_tests_properties(BashCompletion.OffersDevicesRatesDelaysAndCommands PROPERTIES TIMEOUT 60)
  add_test(NAME Manuals.GiveEveryOptionOfHelpAnEntry
           COMMAND bash ${PROJECT_SOURCE_DIR}/doc/manual_options_test.sh
                   $<TARGET_FILE:mvexterm> ${PROJECT_SOURCE_DIR}/doc/mvexterm.1
                   $<TARGET_FILE:mvexboard> ${PROJECT_SOURCE_DIR}/doc/mvexboard.1)
  set_tests_properties(Manuals.GiveEveryOptionOfHelpAnEntry PROPERTIES TIMEOUT 60)
endif()

# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it all).
set(CPACK_PACKAGE_NAME mvexterm)
set(CPACK_PACKAGE_VENDOR "mvexterm developers")
set(CPACK_PACKAGE_CONTACT "mvexterm developers <mvexterm@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal for MORVEX microcontroller boards")
set(CPACK_PACKAGE_DESCRIPTION
    "mvexterm relays a MORVEX board's serial line to the terminal, showing\n"
    "control bytes as glyphs, and sends the typed keys to the board. At the\n"
    "board's prompt it loads hex files (or compiles source files first) into\n"
    "the board at a paced rate, and captures the board's hex listing into a\n"
    "file. The package also holds mvexboard, a simulated board on a\n"
    "pseudo-terminal, and a stand-in compiler for trying Load with it\n"
    "(/usr/share/mvexterm/mvxcomp, not on the PATH).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "mvexterm developers <mvexterm@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
