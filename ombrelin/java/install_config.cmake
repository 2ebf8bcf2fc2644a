# Runs at install time: installs Java's SunPKCS11 configuration, which names
# the library by its absolute path under the prefix being installed into
# (cmake --install --prefix may choose another than the build's).

get_filename_component(OMBRELIN_MODULE_LIBRARY
  "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_MODULE_DIR}/${OMBRELIN_LIBRARY_NAME}" ABSOLUTE)

# A scratch name of this install's own, then file(INSTALL) as for any other
# installed file, so that DESTDIR, the permissions and the install manifest
# are as for the rest.
string(RANDOM LENGTH 16 scratch_id)
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/ombrelin-sunpkcs11.cfg.${scratch_id}")
configure_file("${OMBRELIN_JAVA_TEMPLATE}" "${scratch}" @ONLY)
file(INSTALL "${scratch}"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_SHARE_DIR}"
     RENAME ombrelin-sunpkcs11.cfg
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${scratch}")
