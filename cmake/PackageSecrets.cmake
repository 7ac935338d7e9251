# The install package's secrets (text passphrase, archive password, item
# passphrase) come from one file, named by VUR2_SECRETS_FILE. They are never
# cache variables, since CMakeCache.txt is readable by everyone, and never
# arguments on a command line, which process lists and build logs show.
#
# The file holds `key=value` lines: text_passphrase, archive_password and
# item_passphrase ('#' comments and blank lines are skipped), and the
# signing settings that cmake/Signing.cmake reads. The default is the demo
# package's sample file; a release names its own, readable by its owner only.
#
# Sets VUR2_PACKAGE_SECRETS: the build's copy of the secrets plus the
# package's messages, readable by its owner only, which the packaging tool
# reads (cvppack --secrets).
# Stops the configure step when `file` may be read by other users of the
# machine (on hosts with POSIX permissions).
function(vur2_require_owner_only file)
  if(NOT CMAKE_HOST_UNIX)
    return()
  endif()
  execute_process(COMMAND stat -L -c %a "${file}" OUTPUT_VARIABLE mode
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE stat_result)
  if(NOT stat_result EQUAL 0 OR NOT mode MATCHES "^[0-7]*00$")
    message(FATAL_ERROR "${file} is readable by other users (mode ${mode}); "
                        "make it readable by its owner only: chmod 600 ${file}")
  endif()
endfunction()

set(_sample_secrets "${PROJECT_SOURCE_DIR}/product/sample-secrets.txt")
set(VUR2_SECRETS_FILE "${_sample_secrets}" CACHE FILEPATH
  "File of the install package's secrets (key=value lines, readable by its owner only)")

# Build folders made before the secrets file held these in their cache; a
# value given with -D now is refused, so that it is not taken for the one used.
foreach(_old VUR2_TEXT_PASSPHRASE VUR2_ARCHIVE_PASSWORD VUR2_ITEM_PASSPHRASE)
  if(DEFINED CACHE{${_old}})
    get_property(_type CACHE ${_old} PROPERTY TYPE)
    unset(${_old} CACHE)
    if(_type STREQUAL "UNINITIALIZED")
      message(FATAL_ERROR "${_old} is no longer a setting: put the package's secrets in a file "
                          "readable by its owner only and name it with -DVUR2_SECRETS_FILE=<file>")
    endif()
  endif()
endforeach()

if(NOT EXISTS "${VUR2_SECRETS_FILE}")
  message(FATAL_ERROR "VUR2_SECRETS_FILE: no file ${VUR2_SECRETS_FILE}")
endif()
# A release's own secrets must not be readable by other users of the machine.
if(NOT VUR2_SECRETS_FILE STREQUAL _sample_secrets)
  vur2_require_owner_only("${VUR2_SECRETS_FILE}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VUR2_SECRETS_FILE}")

file(READ "${VUR2_SECRETS_FILE}" _secrets)
foreach(_key text_passphrase archive_password item_passphrase)
  # The values themselves are checked by the packaging tool; nothing here
  # prints them.
  if(NOT _secrets MATCHES "(^|\n)${_key}=[^\r\n]")
    message(FATAL_ERROR "${VUR2_SECRETS_FILE} has no value for ${_key}")
  endif()
endforeach()
if(NOT _secrets MATCHES "\n$")
  string(APPEND _secrets "\n")
endif()
# The signing settings are the build's (cmake/Signing.cmake), not the
# packaging tool's.
string(REGEX REPLACE "(^|\n)(signing_certificate|signing_key|timestamp_url)=[^\n]*" "\\1" _secrets "${_secrets}")

# The messages are shown to every user and are not secret: they stay
# ordinary settings.
set(VUR2_ITEM_FAILURE_MESSAGE
  "A file of the install package is damaged and could not be installed."
  CACHE STRING "Message shown when a payload item fails its check")
set(VUR2_COMPLETION_MESSAGE
  "Cantavia Player II PRO has been installed successfully."
  CACHE STRING "Message shown after a successful installation")
set(VUR2_INSTALL_FAILURE_MESSAGE
  "The installation failed. The files copied so far have been removed."
  CACHE STRING "Message shown after a failed installation")
foreach(_setting VUR2_ITEM_FAILURE_MESSAGE VUR2_COMPLETION_MESSAGE VUR2_INSTALL_FAILURE_MESSAGE)
  if("${${_setting}}" MATCHES "[\r\n]")
    message(FATAL_ERROR "${_setting} must not contain a line break")
  endif()
endforeach()
string(APPEND _secrets
  "item_failure_message=${VUR2_ITEM_FAILURE_MESSAGE}\n"
  "completion_message=${VUR2_COMPLETION_MESSAGE}\n"
  "install_failure_message=${VUR2_INSTALL_FAILURE_MESSAGE}\n")

# Made readable by its owner only before anything is written into it, and
# rewritten only when it changes, so that the hidden texts and the package are
# not made anew on every configure.
set(VUR2_PACKAGE_SECRETS "${CMAKE_BINARY_DIR}/package-secrets.txt")
set(_previous "")
if(EXISTS "${VUR2_PACKAGE_SECRETS}")
  file(READ "${VUR2_PACKAGE_SECRETS}" _previous)
endif()
if(NOT EXISTS "${VUR2_PACKAGE_SECRETS}" OR NOT _previous STREQUAL _secrets)
  file(REMOVE "${VUR2_PACKAGE_SECRETS}")
  file(TOUCH "${VUR2_PACKAGE_SECRETS}")
  file(CHMOD "${VUR2_PACKAGE_SECRETS}" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(WRITE "${VUR2_PACKAGE_SECRETS}" "${_secrets}")
endif()
file(CHMOD "${VUR2_PACKAGE_SECRETS}" PERMISSIONS OWNER_READ OWNER_WRITE)
unset(_secrets)
unset(_previous)
