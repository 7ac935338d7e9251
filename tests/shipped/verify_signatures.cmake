# Fails unless every file named in FILES (separated by |) carries an
# Authenticode signature that osslsigncode verifies against CA_FILE: signed
# with SHA-256, the digest in the signature equal to the file's, the
# certificate chain valid.
#   cmake -DOSSLSIGNCODE=osslsigncode -DCA_FILE=cert.pem -DFILES=a.exe|b.dll -P verify_signatures.cmake
string(REPLACE "|" ";" FILES "${FILES}")
foreach(path IN LISTS FILES)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path}: missing")
  endif()
  execute_process(COMMAND "${OSSLSIGNCODE}" verify -CAfile "${CA_FILE}" -in "${path}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${path}: the signature does not verify against ${CA_FILE}:\n${output}")
  endif()
  if(NOT output MATCHES "Message digest algorithm *: SHA256")
    message(FATAL_ERROR "${path}: not signed with SHA-256:\n${output}")
  endif()
  string(REGEX MATCH "Current message digest *: *([0-9A-F]+)" _ "${output}")
  set(current "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Calculated message digest *: *([0-9A-F]+)" _ "${output}")
  set(calculated "${CMAKE_MATCH_1}")
  if(current STREQUAL "" OR NOT current STREQUAL calculated)
    message(FATAL_ERROR "${path}: the signed digest (${current}) is not the file's (${calculated})")
  endif()
  if(NOT output MATCHES "Signature verification: ok")
    message(FATAL_ERROR "${path}: the signature does not verify:\n${output}")
  endif()
  message(STATUS "signed, digest ${current}, chain valid: ${path}")
endforeach()
