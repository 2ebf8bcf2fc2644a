# The module's trust anchors, in the order they are added to the store:
# positions 1 and 2, the staging chain of OMBRELIN_STAGING_CA (positions 3
# to 5, when set), then positions 6 to 12. Sets OMBRELIN_TRUST_ANCHOR_ENTRIES
# to C++ initializers holding the PEM texts.

set(trust_anchor_dir "${PROJECT_SOURCE_DIR}/data/trust-anchors")
set(trust_anchors_before_staging 01-icp-brasil-raiz-v2.pem 02-ac-srfb-v3.pem)
set(trust_anchors_after_staging
    06-isrg-root-x1.pem 07-lets-encrypt-r3.pem 08-lets-encrypt-r10.pem
    09-lets-encrypt-r11.pem 10-lets-encrypt-r12.pem 11-lets-encrypt-r13.pem
    12-lets-encrypt-r14.pem)

set(pem_pattern "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----")

function(pem_certificates file out)
  file(READ "${file}" text)
  string(REGEX MATCHALL "${pem_pattern}" certs "${text}")
  set(${out} "${certs}" PARENT_SCOPE)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()

set(anchors "")
foreach(name IN LISTS trust_anchors_before_staging)
  pem_certificates("${trust_anchor_dir}/${name}" certs)
  list(APPEND anchors "${certs}")
endforeach()
if(NOT OMBRELIN_STAGING_CA STREQUAL "")
  if(NOT EXISTS "${OMBRELIN_STAGING_CA}")
    message(FATAL_ERROR "OMBRELIN_STAGING_CA: no file ${OMBRELIN_STAGING_CA}")
  endif()
  pem_certificates("${OMBRELIN_STAGING_CA}" certs)
  list(LENGTH certs count)
  if(count LESS 1 OR count GREATER 3)
    message(FATAL_ERROR
      "OMBRELIN_STAGING_CA must hold one to three PEM certificates, ${OMBRELIN_STAGING_CA} holds ${count}")
  endif()
  list(APPEND anchors "${certs}")
endif()
foreach(name IN LISTS trust_anchors_after_staging)
  pem_certificates("${trust_anchor_dir}/${name}" certs)
  list(APPEND anchors "${certs}")
endforeach()

set(OMBRELIN_TRUST_ANCHOR_ENTRIES "")
foreach(pem IN LISTS anchors)
  string(APPEND OMBRELIN_TRUST_ANCHOR_ENTRIES "    R\"PEM(${pem}\n)PEM\",\n")
endforeach()
