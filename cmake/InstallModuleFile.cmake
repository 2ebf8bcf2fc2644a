# Runs at install time (see Install.cmake): installs ombrelin.module for the
# prefix being installed into.

get_filename_component(library_dir "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_MODULE_DIR}" ABSOLUTE)
get_filename_component(p11kit_dir "${P11KIT_MODULE_PATH}" ABSOLUTE)
if(library_dir STREQUAL p11kit_dir)
  set(OMBRELIN_MODULE_LIBRARY "${OMBRELIN_LIBRARY_NAME}")
else()
  set(OMBRELIN_MODULE_LIBRARY "${library_dir}/${OMBRELIN_LIBRARY_NAME}")
endif()

# A scratch name of this install's own, then file(INSTALL) as for any other
# installed file: it honours DESTDIR, sets the permissions and records the
# file in the install manifest.
string(RANDOM LENGTH 16 scratch_id)
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/ombrelin.module.${scratch_id}")
configure_file("${OMBRELIN_MODULE_TEMPLATE}" "${scratch}" @ONLY)
file(INSTALL "${scratch}"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${OMBRELIN_P11KIT_MODULE_CONFIGS}"
     RENAME ombrelin.module
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${scratch}")
