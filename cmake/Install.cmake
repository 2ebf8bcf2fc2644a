# Installation as Debian lays out PKCS #11 modules: the library in the
# multiarch PKCS #11 directory, and a p11-kit module file that makes every
# p11-kit-aware application (GnuTLS, p11-kit-proxy in browsers) load it.

set(OMBRELIN_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/pkcs11")
set(OMBRELIN_P11KIT_MODULE_CONFIGS "${CMAKE_INSTALL_DATADIR}/p11-kit/modules")

# p11-kit resolves a bare file name against its own module directory; a
# library installed anywhere else must be named by its absolute path.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(P11KIT_MODULE_PATH p11-kit-1 p11_module_path)
endif()
if(NOT P11KIT_MODULE_PATH)
  set(P11KIT_MODULE_PATH "/usr/${CMAKE_INSTALL_LIBDIR}/pkcs11")
endif()

install(TARGETS ombrelinp11 LIBRARY DESTINATION "${OMBRELIN_MODULE_DIR}")

# The module file depends on the prefix chosen at install time
# (cmake --install --prefix), so it is written then rather than at
# configure time, straight to its place: several installs into different
# prefixes may run at once without sharing a file in the build tree.
install(CODE "
  set(OMBRELIN_MODULE_DIR \"${OMBRELIN_MODULE_DIR}\")
  set(OMBRELIN_P11KIT_MODULE_CONFIGS \"${OMBRELIN_P11KIT_MODULE_CONFIGS}\")
  set(P11KIT_MODULE_PATH \"${P11KIT_MODULE_PATH}\")
  set(OMBRELIN_LIBRARY_NAME \"$<TARGET_FILE_NAME:ombrelinp11>\")
  set(OMBRELIN_MODULE_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/ombrelin.module.in\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallModuleFile.cmake\")
")
