# A Debian package of what `cmake --install` installs: scripts/package makes it with CPack.
# Its dependencies come from the shared libraries the programs link (dpkg-shlibdeps), so they
# follow whatever Qt, FreeImage and libseccomp the build used.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvellan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvellan developers")
set(CPACK_PACKAGE_CONTACT "The Morvellan developers <${MORVELLAN_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch photo resizer for the desktop and the terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "Morvellan writes a resized JPEG copy of every picture in a folder tree into a
parallel tree beside it: fitted to a pixel limit or shrunk towards a file size,
with the source's EXIF data and file time, optionally with a copyright text
stamped into the corners. Every copy is written crash-safely, and pictures are
decoded in sandboxed worker processes, so a damaged or hostile file costs only
itself.
This package holds the window program morvellan and the command-line program
morvellan-batch.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MORVELLAN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's own dialog texts in the window's language (German, Dutch); English without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first Debian revision of this version: the package is not a native one, so its changelog
# is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_VERSION_FULL "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The licence: the short name MORVELLAN_LICENSE and the text of the file LICENSE at the top of
# the source. Until the project has both, the copyright file says that no licence is granted.
set(MORVELLAN_LICENSE "" CACHE STRING "short name (SPDX) of the licence in the file LICENSE")
if(MORVELLAN_LICENSE AND EXISTS "${CMAKE_SOURCE_DIR}/LICENSE")
  file(READ "${CMAKE_SOURCE_DIR}/LICENSE" license_text)
else()
  set(MORVELLAN_LICENSE "all-rights-reserved")
  string(CONCAT license_text "The Morvellan developers have not granted a licence for this work: all rights\n"
                              "are reserved. A licence, once chosen, is the file LICENSE of the source.\n")
endif()
# DEP-5 text: every line indented by one blank, an empty line as " .".
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " MORVELLAN_LICENSE_TEXT " ${license_text}")
# The copyright's year and the changelog's date: those of this version's release.
string(SUBSTRING "${MORVELLAN_RELEASE_DATE}" 0 4 MORVELLAN_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${MORVELLAN_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE MORVELLAN_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(cmake/debian/copyright.in debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in debian/changelog.Debian @ONLY)
find_program(MORVELLAN_GZIP gzip REQUIRED)
set(CPACK_MORVELLAN_COPYRIGHT "${CMAKE_BINARY_DIR}/debian/copyright")
set(CPACK_MORVELLAN_CHANGELOG "${CMAKE_BINARY_DIR}/debian/changelog.Debian")
set(CPACK_MORVELLAN_LINTIAN_OVERRIDES "${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides")
set(CPACK_MORVELLAN_STRIP "${CMAKE_STRIP}")
set(CPACK_MORVELLAN_GZIP "${MORVELLAN_GZIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/debian/PackageFiles.cmake")
include(CPack)
