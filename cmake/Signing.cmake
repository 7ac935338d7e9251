# Authenticode signatures of the shipped programs, setup.exe and UnzDll.dll:
# osslsigncode signs each (SHA-256) as the last step of its build, so that
# every copy made from it (the demo folder, the tests' setup folders, the
# install's copy in the install folder) carries the signature. The unsigned
# file stays in the build folder's unsigned/ folder, for comparing builds
# (scripts/check-reproducible.sh).
#
# The secrets file (VUR2_SECRETS_FILE, cmake/PackageSecrets.cmake) names
#   signing_certificate  the certificate, PEM (it may carry its chain)
#   signing_key          its private key, PEM, readable by its owner only
#   timestamp_url        optional: an RFC 3161 timestamp server, so that the
#                        signature stays valid after the certificate expires
# A file name that starts with $VUR2_CACHE is in the bootstrap's cache (the
# demo's test certificate, made by scripts/bootstrap.sh); other relative
# names are relative to the secrets file's folder.
#
# Sets VUR2_SIGNING_CERTIFICATE (for the tests that verify the signatures)
# and defines vur2_sign_after_build(target description).
find_program(VUR2_OSSLSIGNCODE osslsigncode REQUIRED DOC "Authenticode signing tool")

file(STRINGS "${VUR2_SECRETS_FILE}" _signing_lines REGEX "^(signing_certificate|signing_key|timestamp_url)=")
set(_signing_certificate "")
set(_signing_key "")
set(VUR2_TIMESTAMP_URL "")
get_filename_component(_secrets_folder "${VUR2_SECRETS_FILE}" DIRECTORY)
foreach(_line IN LISTS _signing_lines)
  string(REGEX MATCH "^([a-z_]+)=(.*)$" _ "${_line}")
  set(_key "${CMAKE_MATCH_1}")
  set(_value "${CMAKE_MATCH_2}")
  if(_key STREQUAL "timestamp_url")
    set(VUR2_TIMESTAMP_URL "${_value}")
    continue()
  endif()
  if(_value MATCHES "^\\$VUR2_CACHE(/.*)$")
    set(_value "${VUR2_CACHE}${CMAKE_MATCH_1}")
  elseif(NOT IS_ABSOLUTE "${_value}")
    set(_value "${_secrets_folder}/${_value}")
  endif()
  set(_${_key} "${_value}")
endforeach()

foreach(_key signing_certificate signing_key)
  if(_${_key} STREQUAL "")
    message(FATAL_ERROR "${VUR2_SECRETS_FILE} has no value for ${_key}: setup.exe and UnzDll.dll are "
                        "signed with the certificate and key it names (see README, Package settings)")
  endif()
  if(NOT EXISTS "${_${_key}}")
    message(FATAL_ERROR "${_key}: no file ${_${_key}} (the demo's test certificate is made by "
                        "scripts/bootstrap.sh)")
  endif()
endforeach()
# The private key must not be readable by other users of the machine.
vur2_require_owner_only("${_signing_key}")
set(VUR2_SIGNING_CERTIFICATE "${_signing_certificate}")
set(VUR2_SIGNING_KEY "${_signing_key}")
set(VUR2_UNSIGNED_DIR "${CMAKE_BINARY_DIR}/unsigned")
# A new certificate or key signs the programs anew.
set(VUR2_SIGNING_INPUTS "${VUR2_SIGNING_CERTIFICATE}" "${VUR2_SIGNING_KEY}")

# Signs the target's file after every link; `description` is the program's
# name that Windows shows with the signature (the elevation prompt's
# "Program name").
function(vur2_sign_after_build target description)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DFILE=$<TARGET_FILE:${target}>"
            "-DUNSIGNED=${VUR2_UNSIGNED_DIR}/$<TARGET_FILE_NAME:${target}>"
            "-DDESCRIPTION=${description}"
            "-DCERTIFICATE=${VUR2_SIGNING_CERTIFICATE}"
            "-DKEY=${VUR2_SIGNING_KEY}"
            "-DTIMESTAMP_URL=${VUR2_TIMESTAMP_URL}"
            "-DOSSLSIGNCODE=${VUR2_OSSLSIGNCODE}"
            -P "${PROJECT_SOURCE_DIR}/cmake/sign_file.cmake"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
  # The link step, and with it the signing, runs again when the certificate
  # or the key changes.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VUR2_SIGNING_INPUTS})
endfunction()
