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
include(CPack)
