# Runs at install time (see CMakeLists.txt): installs the autostart entry
# that runs `ombrelin register --quiet` at each login, for the prefix being
# installed into. Under /usr the system configuration lies in /etc, as
# GNUInstallDirs has it.

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(autostart_dir "/etc/xdg/autostart")
else()
  set(autostart_dir "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_SYSCONFDIR}/xdg/autostart")
endif()
set(OMBRELIN_COMMAND "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_BINDIR}/ombrelin")

# A scratch name of this install's own, then file(INSTALL): it honours
# DESTDIR, sets the permissions and records the file in the manifest.
string(RANDOM LENGTH 16 scratch_id)
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/ombrelin-register.desktop.${scratch_id}")
configure_file("${OMBRELIN_AUTOSTART_TEMPLATE}" "${scratch}" @ONLY)
file(INSTALL "${scratch}"
     DESTINATION "${autostart_dir}"
     RENAME ombrelin-register.desktop
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${scratch}")
