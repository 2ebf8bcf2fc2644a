# The Debian package (cpack -G DEB): what cmake --install lays out under /usr
# (the library, the p11-kit module file, the ombrelin command with its
# manual page, autostart entry and Java configuration), and the copyright
# file and changelog Debian wants in every package.
#
# Only a plain build under the /usr prefix is packaged. The test build
# compiles in the test service hosts and the test PKI's CA, and a sanitizer
# build needs its runtime preloaded: neither may ever reach a user, so
# their build trees get a CPack configuration that refuses to run.

function(refuse_packaging reason)
  message(STATUS "Packaging: off (${reason})")
  file(WRITE "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
       "message(FATAL_ERROR \"This build tree is not packaged (${reason}): \"\n"
       "  \"package a plain build, e.g. scripts/package.sh\")\n")
endfunction()

if(OMBRELIN_TEST_BUILD OR OMBRELIN_SANITIZE OR OMBRELIN_TSAN)
  refuse_packaging("test or sanitizer build")
  return()
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  refuse_packaging("install prefix ${CMAKE_INSTALL_PREFIX}, not /usr")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrelin-pkcs11)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first packaging of this version: the package version is 2.1.5-1, and
# its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Ombrelin <suporte@ombrelin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "PKCS #11 module for remotely held signing certificates")
set(CPACK_PACKAGE_DESCRIPTION
    "Lets NSS (Firefox, Thunderbird, Chromium, LibreOffice), Java, GnuTLS and
other PKCS #11 applications sign with certificates whose private keys are
held by the Ombrelin signing service. Each signature is approved by the user
on a mobile device. The ombrelin command adds the token to the user's
browser and mail profiles, at each login too, and tells what is wrong when
the token cannot sign.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out libc6, libssl3, libstdc++6, libgcc-s1 and (for
# the command) libnss3 with their versions from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Signature requests are announced to the user through notify-send.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libnotify-bin)

# The autostart entry lies in /etc: a conffile, which an upgrade does not
# overwrite once the administrator changed it.
set(conffiles "${CMAKE_BINARY_DIR}/debian-conffiles/conffiles")
file(WRITE "${conffiles}" "/etc/xdg/autostart/ombrelin-register.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file and the changelog go in once the project is staged.
set(CPACK_OMBRELIN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageDocs.cmake")
include(CPack)
