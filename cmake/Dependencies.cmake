# Third-party code: Crypto++, zlib, minizip and GoogleTest.
# Windows: Crypto++ and GoogleTest cross-built by scripts/bootstrap.sh into the
# cache, zlib from Debian's mingw package. Native: Debian's packages.
# minizip is compiled here from the fixed sources that the bootstrap prepares.

if(DEFINED ENV{VUR2_CACHE})
  set(VUR2_CACHE "$ENV{VUR2_CACHE}" CACHE PATH "Cache of the bootstrap")
else()
  set(VUR2_CACHE "$ENV{HOME}/.cache/vur2" CACHE PATH "Cache of the bootstrap")
endif()

if(WIN32)
  # zlib linked in: the programs and UnzDll.dll ship without zlib1.dll (the
  # import library, named by full path, would defeat -static). Trees
  # configured before this kept the import library in the cache.
  set(ZLIB_USE_STATIC_LIBS ON)
  foreach(_var ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE)
    if("${${_var}}" MATCHES "\\.dll\\.a$")
      unset(${_var} CACHE)
      unset(${_var})
    endif()
  endforeach()
endif()
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)

if(WIN32)
  find_library(CRYPTOPP_LIBRARY NAMES cryptopp REQUIRED)
  find_path(CRYPTOPP_INCLUDE_DIR NAMES cryptopp/default.h REQUIRED)
else()
  find_library(CRYPTOPP_LIBRARY NAMES crypto++ cryptopp REQUIRED)
  find_path(CRYPTOPP_INCLUDE_DIR NAMES cryptopp/default.h REQUIRED)
endif()
add_library(cryptopp INTERFACE)
target_link_libraries(cryptopp INTERFACE "${CRYPTOPP_LIBRARY}")
target_include_directories(cryptopp SYSTEM INTERFACE "${CRYPTOPP_INCLUDE_DIR}")
if(WIN32)
  # Keeps the library's public-key code out of the programs; see
  # package/crypto_instances.cpp.
  target_compile_definitions(cryptopp INTERFACE CRYPTOPP_NO_ASSIGN_TO_INTEGER)
endif()

set(MINIZIP_DIR "${VUR2_CACHE}/minizip")
if(NOT EXISTS "${MINIZIP_DIR}/unzip.c")
  message(FATAL_ERROR "minizip sources missing in ${MINIZIP_DIR}: run scripts/bootstrap.sh")
endif()
set(_minizip_sources "${MINIZIP_DIR}/unzip.c" "${MINIZIP_DIR}/zip.c" "${MINIZIP_DIR}/ioapi.c")
if(WIN32)
  list(APPEND _minizip_sources "${MINIZIP_DIR}/iowin32.c")
endif()
add_library(minizip STATIC ${_minizip_sources})
target_include_directories(minizip SYSTEM PUBLIC "${MINIZIP_DIR}")
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)
set_target_properties(minizip PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
# Stays at the build type's -O2 in the Windows tree, ahead of the programs'
# -Os.
target_compile_options(minizip PRIVATE -w)
# minizip reads an entry's stored bytes UNZ_BUFSIZE at a time, each piece
# whole or not at all (128 KiB here instead of its 16 KiB: a read costs a
# system call, and under Wine a dear one). The ZIP reader reads entries
# itself, in the same pieces, so that an entry the archive holds only in part
# fails exactly where minizip's reading of it fails; the setting is public
# for it. The fuzz tree takes small pieces, so that its short inputs cross
# their boundaries.
set(VUR2_UNZ_BUFSIZE 131072 CACHE STRING "Bytes minizip reads at a time (UNZ_BUFSIZE)")
target_compile_definitions(minizip PUBLIC UNZ_BUFSIZE=${VUR2_UNZ_BUFSIZE})
if(NOT WIN32)
  target_compile_definitions(minizip PRIVATE IOAPI_NO_64=0 _FILE_OFFSET_BITS=64 _LARGEFILE64_SOURCE)
endif()
