# Bounds of the module's cache of read certificates (src/objects/
# cert_cache.cpp): how many certificates, and how many bytes of their files
# and derived values, it keeps at most.
set(OMBRELIN_CERT_CACHE_ENTRIES "2048" CACHE STRING
    "Most certificates the module keeps parsed between calls")
set(OMBRELIN_CERT_CACHE_BYTES "16777216" CACHE STRING
    "Most bytes the kept certificates may take, files and derived values together")

# How long after a file's last change its times are not trusted to show a
# change and its content is compared instead: longer than the coarsest file
# time granularity (two seconds on FAT) plus the lag of the kernel's clock.
# Not a setting.
set(OMBRELIN_CERT_RACY_WINDOW_MS "3000")

# The test build keeps only a few, so that the tests see certificates being
# dropped and read again. A plain variable shadowing the cache, like the
# service settings.
if(OMBRELIN_TEST_BUILD)
  set(OMBRELIN_CERT_CACHE_ENTRIES "32")
endif()

foreach(var OMBRELIN_CERT_CACHE_ENTRIES OMBRELIN_CERT_CACHE_BYTES)
  if(NOT "${${var}}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${var} must be a positive number, not '${${var}}'")
  endif()
endforeach()
