# Installation. Everything of the system lies in one folder, the installation prefix (default
# /opt/keldor): the programs side by side, which is how devbroker recognises RODAR and
# rodar-report, and their data folders beside them (Language/ with the help pages, Skins/,
# StatusIcons/, Icons/, Devices/); the prefix is also devbroker's file directory.
#
# Outside the prefix, each in a folder of its own cache variable (absolute; DESTDIR applies; an
# empty value leaves that part out, e.g. for an installation without root rights):
#   RODAR_SYSTEMD_UNIT_DIR   devbroker.service, rodar-metrics.service and .timer (installed,
#                            never started here)
#   RODAR_DESKTOP_DATA_DIR   applications/rodar.desktop and the icon in icons/hicolor/
#   RODAR_PATH_LINK_DIR      a symlink rodar-report -> <prefix>/rodar-report
#   RODAR_POLKIT_ACTIONS_DIR org.keldor.devbroker.policy, the actions devbroker asks polkit for
# The DEB package moves the unit to /lib/systemd/system, where distribution packages put theirs
# (cmake/Package.cmake).

set(RODAR_SYSTEMD_UNIT_DIR "/etc/systemd/system" CACHE PATH
    "Folder for devbroker.service (absolute; DESTDIR applies; empty: not installed)")
set(RODAR_DESKTOP_DATA_DIR "/usr/share" CACHE PATH
    "Folder holding applications/ and icons/ for RODAR's desktop entry (empty: not installed)")
set(RODAR_PATH_LINK_DIR "/usr/bin" CACHE PATH
    "Folder on the PATH for the rodar-report symlink (empty: no symlink)")
set(RODAR_POLKIT_ACTIONS_DIR "/usr/share/polkit-1/actions" CACHE PATH
    "Folder for devbroker's polkit actions (empty: not installed)")

set(_rodar_program_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                               WORLD_READ WORLD_EXECUTE)
set(_rodar_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# rodar_install_with_prefix(<template> <destination> <name>): installs the text file
# `template` as <destination>/<name> with "/opt/keldor" at the start of a value (after "=" or
# "=\"") replaced by the prefix of the installation, which is only known when the installation
# runs (cmake --install --prefix); comments keep naming the default.
# A desktop entry's Exec value is quoted, so the prefix is escaped for it in files whose name
# ends in ".desktop".
function(rodar_install_with_prefix template destination name)
  set(staged "${CMAKE_BINARY_DIR}/packaging/${name}")
  install(CODE "
    set(_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(\"${name}\" MATCHES [[\\.desktop$]])
      foreach(_c [[\\]] [[\"]] [[`]] [[$]])
        string(REPLACE \"\${_c}\" \"\\\\\${_c}\" _prefix \"\${_prefix}\")
      endforeach()
      string(REPLACE [[\\]] [[\\\\]] _prefix \"\${_prefix}\")
    endif()
    file(READ \"${template}\" _text)
    string(REPLACE \"=/opt/keldor\" \"=\${_prefix}\" _text \"\${_text}\")
    string(REPLACE \"=\\\"/opt/keldor\" \"=\\\"\${_prefix}\" _text \"\${_text}\")
    file(WRITE \"${staged}\" \"\${_text}\")
  ")
  install(FILES ${staged} DESTINATION ${destination} PERMISSIONS ${_rodar_file_permissions})
endfunction()

foreach(_program RODAR devbroker rodar-report)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION . PERMISSIONS ${_rodar_program_permissions})
  endif()
endforeach()

# The data folders as they lie beside the programs in the build.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION .
        FILE_PERMISSIONS ${_rodar_file_permissions}
        DIRECTORY_PERMISSIONS ${_rodar_program_permissions}
        PATTERN README.md EXCLUDE)

# Devices/ holds the system's default device files, which root writes (directly or through
# the broker, which creates no folders: it must exist); every other user keeps his own under
# $XDG_CONFIG_HOME/keldor/.
install(DIRECTORY DESTINATION Devices DIRECTORY_PERMISSIONS ${_rodar_program_permissions})

if(TARGET devbroker AND RODAR_SYSTEMD_UNIT_DIR)
  rodar_install_with_prefix(${PROJECT_SOURCE_DIR}/packaging/devbroker.service
                            ${RODAR_SYSTEMD_UNIT_DIR} devbroker.service)
endif()

# The metrics for node_exporter's textfile collector: a service and its timer, installed but not
# enabled; the alert rules and the JSON report's schema beside the programs.
if(TARGET rodar-report AND RODAR_SYSTEMD_UNIT_DIR)
  foreach(_unit rodar-metrics.service rodar-metrics.timer)
    rodar_install_with_prefix(${PROJECT_SOURCE_DIR}/packaging/${_unit} ${RODAR_SYSTEMD_UNIT_DIR} ${_unit})
  endforeach()
endif()
if(TARGET rodar-report)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/prometheus/rodar.rules.yml DESTINATION prometheus
          PERMISSIONS ${_rodar_file_permissions})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/report.schema.json DESTINATION .
          PERMISSIONS ${_rodar_file_permissions})
endif()

if(TARGET devbroker AND RODAR_POLKIT_ACTIONS_DIR)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.keldor.devbroker.policy
          DESTINATION ${RODAR_POLKIT_ACTIONS_DIR} PERMISSIONS ${_rodar_file_permissions})
endif()

if(TARGET RODAR AND RODAR_DESKTOP_DATA_DIR)
  rodar_install_with_prefix(${PROJECT_SOURCE_DIR}/packaging/rodar.desktop
                            ${RODAR_DESKTOP_DATA_DIR}/applications rodar.desktop)
  install(FILES ${PROJECT_SOURCE_DIR}/data/Icons/Keldor.png
          DESTINATION ${RODAR_DESKTOP_DATA_DIR}/icons/hicolor/256x256/apps
          RENAME rodar.png PERMISSIONS ${_rodar_file_permissions})
  install(FILES ${PROJECT_SOURCE_DIR}/data/Icons/Keldor-48.png
          DESTINATION ${RODAR_DESKTOP_DATA_DIR}/icons/hicolor/48x48/apps
          RENAME rodar.png PERMISSIONS ${_rodar_file_permissions})
endif()

# rodar-report on the PATH: a symlink. The program finds its folder from /proc/self/exe, which
# names the real file, so it runs from the link as from the program folder.
if(TARGET rodar-report AND RODAR_PATH_LINK_DIR)
  install(CODE "
    set(_link \"\$ENV{DESTDIR}${RODAR_PATH_LINK_DIR}/rodar-report\")
    message(STATUS \"Installing: \${_link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${RODAR_PATH_LINK_DIR}\")
    file(REMOVE \"\${_link}\")
    file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/rodar-report\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  ")
endif()
