# Installation of devbroker and its systemd unit. Everything of the system lies in one folder,
# the installation prefix (default /opt/keldor): the programs side by side, which is how
# devbroker recognises RODAR and rodar-report, and their data folders beside them; the prefix
# is also devbroker's file directory.
#
# The unit goes where systemd looks for an administrator's units; a distribution package sets
# RODAR_SYSTEMD_UNIT_DIR to /lib/systemd/system. Its ExecStart names the installed program.

set(RODAR_SYSTEMD_UNIT_DIR "/etc/systemd/system" CACHE PATH
    "Folder for devbroker.service (absolute; DESTDIR applies)")

if(TARGET devbroker)
  install(TARGETS devbroker RUNTIME DESTINATION .
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)

  # The unit names the program under the prefix of the installation, known at install time.
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/devbroker.service\" _rodar_unit)
    string(REPLACE \"/opt/keldor/devbroker\" \"\${CMAKE_INSTALL_PREFIX}/devbroker\"
           _rodar_unit \"\${_rodar_unit}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/packaging/devbroker.service\" \"\${_rodar_unit}\")
  ")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/devbroker.service
          DESTINATION ${RODAR_SYSTEMD_UNIT_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The broker writes device files for RODAR but creates no folders: Devices/ must exist.
  install(DIRECTORY DESTINATION Devices
          DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
endif()
