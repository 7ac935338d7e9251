# Cross-compiling for 32-bit Windows (i686) with mingw-w64, posix thread model.
# The product's programs and filter libraries are 32-bit, and a program can
# load only libraries of its own kind, so the setup program is 32-bit too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(DEFINED ENV{VUR2_CACHE})
  set(VUR2_CACHE "$ENV{VUR2_CACHE}")
else()
  set(VUR2_CACHE "$ENV{HOME}/.cache/vur2")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${VUR2_CACHE}/mingw-i686")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine does not find the compiler's runtime DLLs: link everything in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs and build-time tools run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
