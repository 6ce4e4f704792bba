# What `make install` puts where, `make uninstall` takes away and `make package` packs:
# the programs in bin/, the dictionary and help file a new home is seeded from in
# share/kestrane/, the manual pages in share/man/man1/.
install(TARGETS kestrane floppy kdbcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/kestrane.dbd ${CMAKE_BINARY_DIR}/KESTRANE.HLP
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrane)
install(FILES ${CMAKE_SOURCE_DIR}/man/kestrane.1 ${CMAKE_SOURCE_DIR}/man/floppy.1
              ${CMAKE_SOURCE_DIR}/man/kdbcheck.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Removes what the last install wrote, as its manifest lists it.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

# A Debian package of the same files (cpack -G DEB in the build folder).
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "The Kestrane developers")
set(CPACK_PACKAGE_CONTACT "The Kestrane developers <kestrane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file migration and retrieval onto numbered removable media")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Kestrane frees disk space by moving the files you pick onto numbered removable media\n"
  "(diskettes, real or simulated) and brings them back on demand, checking every byte\n"
  "against a CRC-32. Every migrated file is recorded in Kestrane's own catalog database.\n"
  "It is a full-screen program for an 80x25 terminal, with verbs for scripts.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link (ncurses, zlib, the C++ run time) found by dpkg-shlibdeps;
# the archivers the Compress key runs are suggested, not needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "arj, p7zip-full")
set(CPACK_STRIP_FILES ON)
include(CPack)
