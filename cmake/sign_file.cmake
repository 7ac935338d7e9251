# Signs a freshly linked program in place (cmake/Signing.cmake):
#   cmake -DFILE=setup.exe -DUNSIGNED=unsigned/setup.exe -DDESCRIPTION=... \
#         -DCERTIFICATE=cert.pem -DKEY=key.pem [-DTIMESTAMP_URL=url] \
#         -DOSSLSIGNCODE=osslsigncode -P sign_file.cmake
# FILE as the linker wrote it is kept as UNSIGNED; FILE becomes the signed
# copy (Authenticode, SHA-256). When signing fails FILE is removed, so that
# no unsigned program passes for a built one.
get_filename_component(_unsigned_folder "${UNSIGNED}" DIRECTORY)
file(MAKE_DIRECTORY "${_unsigned_folder}")
file(COPY_FILE "${FILE}" "${UNSIGNED}")

set(_signing "${FILE}.signing")
file(REMOVE "${_signing}")
set(_arguments sign -certs "${CERTIFICATE}" -key "${KEY}" -h sha256 -n "${DESCRIPTION}")
if(NOT TIMESTAMP_URL STREQUAL "")
  list(APPEND _arguments -ts "${TIMESTAMP_URL}")
endif()
execute_process(COMMAND "${OSSLSIGNCODE}" ${_arguments} -in "${UNSIGNED}" -out "${_signing}"
                RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(NOT _result EQUAL 0)
  file(REMOVE "${_signing}" "${FILE}")
  message(FATAL_ERROR "osslsigncode could not sign ${FILE}:\n${_output}")
endif()
file(RENAME "${_signing}" "${FILE}")
