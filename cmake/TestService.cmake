# The test signing service as tests and benchmarks drive it: run in a
# private network per process whose /etc/hosts resolves the test hosts to
# loopback. Consumers compile tests/support/signing_service.cpp and
# test_network.cpp and link ombrelin_test_service, which tells them where to
# find the service, the test PKI, the hosts file and the fast-polling module.
find_program(OMBRELIN_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(OMBRELIN_PYTHON NAMES python3 REQUIRED)

set(OMBRELIN_TEST_HOSTS_FILE "${CMAKE_BINARY_DIR}/test-hosts")
set(test_hosts "127.0.0.1 localhost\n")
foreach(host ${OMBRELIN_HOST_DES} ${OMBRELIN_HOST_HOM} ${OMBRELIN_HOST_PROD}
             ${OMBRELIN_HOST_TES} ${OMBRELIN_TEST_OTHER_HOST})
  string(APPEND test_hosts "127.0.0.1 ${host}\n")
endforeach()
file(WRITE "${OMBRELIN_TEST_HOSTS_FILE}" "${test_hosts}")

add_library(ombrelin_test_service INTERFACE)
target_include_directories(ombrelin_test_service INTERFACE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(ombrelin_test_service INTERFACE
  OMBRELIN_PYTHON="${OMBRELIN_PYTHON}"
  OMBRELIN_SIGNING_SERVICE="${PROJECT_SOURCE_DIR}/tests/service/signing_service.py"
  OMBRELIN_TEST_PKI="${OMBRELIN_TEST_PKI}"
  OMBRELIN_TEST_SERVICE_PORT="${OMBRELIN_SERVICE_PORT}"
  OMBRELIN_TEST_HOSTS_FILE="${OMBRELIN_TEST_HOSTS_FILE}"
  OMBRELIN_FASTPOLL_MODULE_PATH="$<TARGET_FILE:ombrelinp11_fastpoll>")
