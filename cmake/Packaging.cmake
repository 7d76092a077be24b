# The Debian package: `cpack` in a build folder (scripts/package does it)
# writes sorvane_VERSION-1_ARCH.deb with what `cmake --install` puts under
# /usr. dpkg-shlibdeps finds the dependencies from the programs' libraries.
include(GNUInstallDirs)

set(SORVANE_MAINTAINER "Harnwell <sorvane@harnwell.example>")
set(SORVANE_SUMMARY "rename, retag and sort MP3 files by their ID3 tags")

# What Debian asks of every package besides the programs: the copyright
# file and a changelog, gzipped, in the package's doc folder.
string(TIMESTAMP SORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(doc ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${doc})
file(WRITE ${doc}/changelog.Debian
"sorvane (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Sorvane ${PROJECT_VERSION}, packaged from the source tree with CPack.

 -- ${SORVANE_MAINTAINER}  ${SORVANE_CHANGELOG_DATE}
")
add_custom_command(OUTPUT ${doc}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${doc}/changelog.Debian
  DEPENDS ${doc}/changelog.Debian)
add_custom_target(package_doc ALL DEPENDS ${doc}/changelog.Debian.gz)
install(FILES ${doc}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VENDOR Harnwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${SORVANE_SUMMARY}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.harnwell.example/sorvane/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The one dependency dpkg-shlibdeps cannot see: Qt loads the SVG image and
# icon plugins at run time, and every icon of the window is an SVG. CPack
# adds the libraries dpkg-shlibdeps finds to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary in front and indents the lines; an empty line
# becomes the " ." that separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvane looks after folders full of MP3 files. It reads each file's ID3v1
and ID3v2 tags and does three jobs in bulk: Rename Files gives files names
built from a template, Change Tags adds missing tags, sets the ID3v2 version
and sets or clears ten fields and the genre, and Toss Files moves files into
a directory tree built from their tags. Names built from Cyrillic tags can be
transliterated to Latin letters.

The package holds the desktop program (Qt 6) and sorvane-cli, which runs the
same jobs without a desktop, with manual pages and bash, zsh and fish
completion.")
include(CPack)

# The package as a user gets it: packed from this build, unpacked into a
# temporary root and run from there. A sanitizer build is not packaged.
if(BUILD_TESTING AND TARGET sorvane AND NOT SORVANE_SANITIZE)
  add_test(NAME package.install
    COMMAND ${PROJECT_SOURCE_DIR}/tests/resources/package_check.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(package.install PROPERTIES TIMEOUT 300)
endif()
