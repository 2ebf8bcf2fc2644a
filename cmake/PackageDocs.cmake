# Runs in cpack, after the project is installed into the package's staging
# directory and before the package is made: adds what Debian wants of every
# package and a plain install has no use for, the copyright file (the
# licence in Debian's machine-readable format) and the compressed changelog.

set(doc "${CPACK_TEMPORARY_DIRECTORY}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

# The licence's terms, from its first paragraph after the copyright line,
# as the indented body of a License paragraph: empty lines become " .".
file(STRINGS "${CPACK_OMBRELIN_SOURCE_DIR}/LICENSE" license_lines)
set(LICENSE_TEXT "")
set(in_terms FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Redistribution")
    set(in_terms TRUE)
  endif()
  if(in_terms)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" LICENSE_TEXT "${LICENSE_TEXT}")
configure_file("${CPACK_OMBRELIN_SOURCE_DIR}/packaging/copyright.in" "${doc}/copyright" @ONLY)

# gzip -n: no name or time stamp, so that the same changelog makes the
# same file.
execute_process(COMMAND gzip -9 -n -c "${CPACK_OMBRELIN_SOURCE_DIR}/packaging/changelog"
                OUTPUT_FILE "${doc}/changelog.Debian.gz"
                RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
