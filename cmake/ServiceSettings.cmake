# Where the module finds the signing service. Everything here is compiled
# into the module: it reads no option and no environment variable at run
# time. Whoever deploys the service sets these at configure time.

set(OMBRELIN_HOST_DES "assinatura-des.ombrelin.example" CACHE STRING
    "Signing service host of the development environment (code 0)")
set(OMBRELIN_HOST_HOM "assinatura-hom.ombrelin.example" CACHE STRING
    "Signing service host of the staging environment (code 1)")
set(OMBRELIN_HOST_PROD "assinatura.ombrelin.example" CACHE STRING
    "Signing service host of the production environment (code 2)")
set(OMBRELIN_HOST_TES "assinatura-tes.ombrelin.example" CACHE STRING
    "Signing service host of the test environment (code 3)")
set(OMBRELIN_SERVICE_PORT "443" CACHE STRING "Signing service port (every environment)")
set(OMBRELIN_STAGING_CA "" CACHE FILEPATH
    "PEM file with the staging service's CA chain, up to three certificates (root, intermediate, issuing CA); empty: none")
set(OMBRELIN_NET_TIMEOUT "30" CACHE STRING
    "Time limit in seconds on connecting to the service, on the TLS handshake and on each read")
set(OMBRELIN_REPLY_DEADLINE "60" CACHE STRING
    "Time limit in seconds on receiving one whole reply of the service")

# The test build points every environment at the test signing service: its
# own host names (resolved to loopback inside each test's private network),
# its own port, and the staging chain of a test PKI made now. These are
# plain variables shadowing the cache, so turning the option off again
# brings back the deployment's values.
if(OMBRELIN_TEST_BUILD)
  set(OMBRELIN_TEST_PKI "${CMAKE_BINARY_DIR}/test-pki")
  set(OMBRELIN_TEST_OTHER_HOST "outro.ombrelin.test")
  set(OMBRELIN_HOST_DES "des.ombrelin.test")
  set(OMBRELIN_HOST_HOM "hom.ombrelin.test")
  set(OMBRELIN_HOST_PROD "prod.ombrelin.test")
  set(OMBRELIN_HOST_TES "tes.ombrelin.test")
  set(OMBRELIN_SERVICE_PORT "8443")
  # Short, so that the tests of the time limits are quick; a build that
  # runs the tests under valgrind, where a handshake alone can take a
  # second, makes them longer.
  set(OMBRELIN_TEST_NET_TIMEOUT "2" CACHE STRING "Test build: OMBRELIN_NET_TIMEOUT")
  set(OMBRELIN_TEST_REPLY_DEADLINE "5" CACHE STRING "Test build: OMBRELIN_REPLY_DEADLINE")
  set(OMBRELIN_NET_TIMEOUT "${OMBRELIN_TEST_NET_TIMEOUT}")
  set(OMBRELIN_REPLY_DEADLINE "${OMBRELIN_TEST_REPLY_DEADLINE}")
  set(OMBRELIN_STAGING_CA "${OMBRELIN_TEST_PKI}/staging-chain.pem")
  if(NOT EXISTS "${OMBRELIN_STAGING_CA}")
    message(STATUS "Making the test PKI in ${OMBRELIN_TEST_PKI}")
    execute_process(
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-test-pki.sh" "${OMBRELIN_TEST_PKI}"
              "${OMBRELIN_TEST_OTHER_HOST}" "${OMBRELIN_HOST_DES}" "${OMBRELIN_HOST_HOM}"
              "${OMBRELIN_HOST_PROD}" "${OMBRELIN_HOST_TES}"
      RESULT_VARIABLE pki_result)
    if(NOT pki_result EQUAL 0)
      message(FATAL_ERROR "scripts/make-test-pki.sh failed: ${pki_result}")
    endif()
  endif()
endif()

# The values end up in C++ literals and in the request's Host header: only
# plain DNS names and a decimal port are accepted.
foreach(var OMBRELIN_HOST_DES OMBRELIN_HOST_HOM OMBRELIN_HOST_PROD OMBRELIN_HOST_TES)
  if(NOT "${${var}}" MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "${var} must be a DNS name, not '${${var}}'")
  endif()
endforeach()
if(NOT OMBRELIN_SERVICE_PORT MATCHES "^[0-9]+$" OR OMBRELIN_SERVICE_PORT LESS 1
   OR OMBRELIN_SERVICE_PORT GREATER 65535)
  message(FATAL_ERROR "OMBRELIN_SERVICE_PORT must be a port number, not '${OMBRELIN_SERVICE_PORT}'")
endif()
foreach(var OMBRELIN_NET_TIMEOUT OMBRELIN_REPLY_DEADLINE)
  if(NOT "${${var}}" MATCHES "^[0-9]+$" OR "${${var}}" LESS 1)
    message(FATAL_ERROR "${var} must be a positive number of seconds")
  endif()
endforeach()
