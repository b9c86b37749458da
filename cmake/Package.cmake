# The DEB package: `cpack -G DEB` in a build folder (scripts/test-install.sh builds and installs
# it). It holds what `cmake --install` puts down, under the same prefix (/opt/keldor unless
# CMAKE_INSTALL_PREFIX says otherwise), with the unit in /lib/systemd/system. The maintainer
# scripts (packaging/deb/) set the owners of the program folder, enable and start devbroker
# where systemd runs, and on removal stop it and remove what the package made, leaving the
# users' device files and settings.

set(RODAR_PACKAGE_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(RODAR_PACKAGE_UNIT_DIR "/lib/systemd/system")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "keldor")
set(CPACK_PACKAGE_VENDOR "Keldor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk health monitor RODAR with its drive access service")
# Lines of the long description as dpkg shows them (at most 79 characters each).
set(CPACK_PACKAGE_DESCRIPTION [=[
RODAR watches the hard disks of the computer from an icon in the notification
area: it reads what each ATA, SATA, SCSI, SAS or USB disk reports about itself
(IDENTIFY data, S.M.A.R.T. attributes and thresholds, SCSI log pages), judges
each drive and warns when one degrades or runs too hot. Its main window shows
the attributes, the decoded identity data and the log pages, runs the drives'
self-tests and a surface test, and saves text reports.

devbroker is RODAR's small privileged service: it carries out for ordinary
users the drive commands that the kernel reserves to root, and keeps the
per-drive device files.

rodar-report prints the full report of all drives on standard output, for
servers and scripts.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "${RODAR_PACKAGE_PREFIX}")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "RODAR developers <rodar-devel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps names the libraries the programs link (Qt 6 widgets, libudev, libblkid and
# the C++ runtime); Qt's X11 platform plugin comes with libqt6gui6, which it finds that way.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own translations, for the standard dialogs in the program's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The maintainer scripts call deb-systemd-helper, deb-systemd-invoke (init-system-helpers) and
# setpriv (util-linux); both are essential packages in Debian.

# The maintainer scripts name the prefix that the package installs to.
set(_rodar_deb_scripts)
foreach(_script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/${_script}
                 ${CMAKE_BINARY_DIR}/packaging/deb/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND _rodar_deb_scripts ${CMAKE_BINARY_DIR}/packaging/deb/${_script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_rodar_deb_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# After the installation into the staging folder: the unit moves to the distribution's unit
# folder, wherever RODAR_SYSTEMD_UNIT_DIR put it for `cmake --install`.
configure_file(${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/PackageStaging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/PackageStaging.cmake)

include(CPack)
