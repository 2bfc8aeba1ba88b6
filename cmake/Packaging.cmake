# The Debian package: `cpack` in a build folder (the release build for a package to hand out) packs what
# `cmake --install` installs, under /usr. dpkg-shlibdeps (from dpkg-dev) computes the libraries it needs;
# what the program loads by name rather than links is named here: the QML modules its windows import,
# Qt's display plugins, the Adwaita icons its symbols are drawn from, and GVfs with its SMB backend and
# the FUSE bridge through which shares get the local folders the app watches.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps SMB network shares connected")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <maintainers@corvane.invalid>"
    CACHE STRING "Maintainer of the Debian package (set it for a package to hand out)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_PACKAGE_DESCRIPTION
    "A tray utility that looks after SMB shares mounted through GVfs: it keeps idle connections alive, \
mounts a dropped share again, mounts tracked shares at login and saves missing passwords in the Secret \
Service.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  gvfs gvfs-backends gvfs-fuse fuse3 adwaita-icon-theme qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript)
# Passwords are kept by whichever Secret Service the desktop runs; GNOME's keyring where none does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
