# The Debian package (cpack -G DEB): the library and the p11-kit module file
# as cmake --install lays them out under /usr.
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
set(CPACK_PACKAGE_CONTACT "Ombrelin <suporte@ombrelin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "PKCS #11 module for remotely held signing certificates")
set(CPACK_PACKAGE_DESCRIPTION
    "Lets NSS (Firefox, Thunderbird, LibreOffice), GnuTLS, OpenSSL and other
PKCS #11 applications sign with certificates whose private keys are held by
the Ombrelin signing service. Each signature is approved by the user on a
mobile device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out libc6, libssl3, libstdc++6 and libgcc-s1 with
# their versions from the library itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Signature requests are announced to the user through notify-send.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libnotify-bin)
include(CPack)
