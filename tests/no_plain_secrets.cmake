# Fails when a file holds the plain archive password or item passphrase of the
# build's secrets: the shipped program has them only as hidden texts, and the
# build folder's CMakeCache.txt, which everyone may read, not at all.
#   cmake -DFILE=setup.exe -DSECRETS=package-secrets.txt -P no_plain_secrets.cmake
file(READ "${FILE}" content HEX)
file(STRINGS "${SECRETS}" lines)
set(checked 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^(archive_password|item_passphrase)=(.+)$")
    set(name "${CMAKE_MATCH_1}")
    string(HEX "${CMAKE_MATCH_2}" secret)
    string(FIND "${content}" "${secret}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${FILE} holds the plain ${name}")
    endif()
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(NOT checked EQUAL 2)
  message(FATAL_ERROR "expected two secrets in ${SECRETS}, found ${checked}")
endif()
message(STATUS "no plain secret in ${FILE}")
