# The Debian package: `cpack` in a build folder (the release build for a package to hand out) packs what
# `cmake --install` installs, under /usr. dpkg-shlibdeps (from dpkg-dev) computes the libraries it needs;
# what the program loads by name rather than links is named here: the QML modules its windows import,
# Qt's display plugins, the Adwaita icons its symbols are drawn from, and GVfs with its SMB backend and
# the FUSE bridge through which shares get the local folders the app watches.

#
# What Debian's checker (lintian) asks of a package is met here and in what the install puts under
# share/doc/corvane: a machine-readable copyright file, the changelog of a native package (gzip -9n: no
# time stamp), a manual page (data/), a stripped program, and the hardening flags of an optimised build
# (CMakeLists.txt). The package test runs lintian on the package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps SMB network shares connected")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <maintainers@corvane.invalid>"
    CACHE STRING "Maintainer of the Debian package (set it for a package to hand out)")
set(CORVANE_HOMEPAGE "https://corvane.example.com/"
    CACHE STRING "Home page named in the Debian package (set it for a package to hand out)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The symbols stay in the build folder; the packaged program goes without them.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CORVANE_HOMEPAGE}")
# Lines of at most 80 characters, as a package manager shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A tray utility that looks after SMB shares mounted through GVfs: it keeps"
  "idle connections alive, mounts a dropped share again, mounts tracked shares"
  "at login and saves missing passwords in the Secret Service.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  gvfs gvfs-backends gvfs-fuse fuse3 adwaita-icon-theme qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript)
# Passwords are kept by whichever Secret Service the desktop runs; GNOME's keyring where none does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

# The changelog and copyright file, in the folder Debian gives every package's documents.
find_program(CORVANE_GZIP gzip REQUIRED)
set(doc_folder ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/data/doc/copyright.in ${doc_folder}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/doc/changelog.in ${doc_folder}/changelog @ONLY)
add_custom_command(
  OUTPUT ${doc_folder}/changelog.gz
  COMMAND ${CORVANE_GZIP} -9 -n -k -f ${doc_folder}/changelog
  DEPENDS ${doc_folder}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${doc_folder}/changelog.gz)
install(FILES ${doc_folder}/copyright ${doc_folder}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane)

include(CPack)
