# The Debian package, through CPack: everything the install rules put down, under /usr.
#   cpack -G DEB     (in the build folder) gives kritzelbau_<version>_<arch>.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kritzelbau)
set(CPACK_PACKAGE_VENDOR "Kritzelbau")
set(CPACK_PACKAGE_CONTACT "Kritzelbau <kritzelbau@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Lehr-Grafikbibliothek für C++ mit deutscher Schnittstelle, Malprogramm und Prüfprogramm")
set(CPACK_PACKAGE_DESCRIPTION
  "Kritzelbau: a teaching graphics library with a German programming interface (Bildschirm, Stift, Buntstift, Maus, Tastatur), its headers, CMake package and pkg-config file, the drawing program kritzeldemo, the grading runner kritzelbau-run, the German handbook and the examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The run-time libraries from what the binaries link; the font by name, since it is only read.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/library)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core | fonts-dejavu")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++, cmake, pkg-config")
# kritzelbau-web, where the package carries it, links pages with em++.
if(KB_WEB)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "emscripten")
endif()
include(CPack)
