# Checks that every file named in FILES (paths separated by |) is a 32-bit Windows image
# for x86: machine i386 (0x014c) and a PE32 optional header (magic 0x010b).
# The product's filters are 32-bit, and a program loads only libraries of
# its own kind, so the setup program and its engine must be 32-bit too.
string(REPLACE "|" ";" FILES "${FILES}")
foreach(path IN LISTS FILES)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path}: missing")
  endif()
  file(READ "${path}" dos LIMIT 64 HEX)
  string(SUBSTRING "${dos}" 0 4 mz)
  if(NOT mz STREQUAL "4d5a")
    message(FATAL_ERROR "${path}: not a Windows image")
  endif()
  # e_lfanew, little-endian, at offset 0x3c.
  string(SUBSTRING "${dos}" 120 8 lfanew_hex)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew_hex "${lfanew_hex}")
  math(EXPR lfanew "0x${lfanew_hex}")
  file(READ "${path}" header OFFSET ${lfanew} LIMIT 26 HEX)
  string(SUBSTRING "${header}" 0 8 signature)
  string(SUBSTRING "${header}" 8 4 machine)
  string(SUBSTRING "${header}" 48 4 magic)
  if(NOT signature STREQUAL "50450000" OR NOT machine STREQUAL "4c01" OR NOT magic STREQUAL "0b01")
    message(FATAL_ERROR "${path}: not a 32-bit x86 image (machine ${machine}, magic ${magic})")
  endif()
  message(STATUS "PE32 i386: ${path}")
endforeach()
