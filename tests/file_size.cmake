# Fails when a shipped program is larger than its limit, signature included.
# The limit holds the file as signed; a file not yet signed must leave
# SIGNATURE_ROOM bytes of it for the signature (certificates and a timestamp)
# that is appended at its end.
#   cmake -DFILE=setup.exe -DLIMIT=1048576 -DSIGNATURE_ROOM=8192 -P file_size.cmake
file(SIZE "${FILE}" size)

# Little-endian number of `length` bytes at `offset` of the file.
function(read_number offset length out)
  file(READ "${FILE}" hex OFFSET ${offset} LIMIT ${length} HEX)
  set(value 0)
  math(EXPR last "${length} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The PE header's certificate table (data directory 4): where the signature
# lies in the file and its size, 0 when the file is not signed.
read_number(60 4 pe)
read_number(${pe} 4 mark)
if(NOT mark EQUAL 17744) # "PE\0\0"
  message(FATAL_ERROR "${FILE} is not a PE file")
endif()
math(EXPR optional "${pe} + 24")
read_number(${optional} 2 magic)
if(magic EQUAL 267) # PE32
  math(EXPR directories "${optional} + 96")
else() # PE32+
  math(EXPR directories "${optional} + 112")
endif()
math(EXPR certificates "${directories} + 4 * 8")
read_number(${certificates} 4 signatureAt)
math(EXPR certificates "${certificates} + 4")
read_number(${certificates} 4 signatureSize)

if(signatureSize EQUAL 0)
  math(EXPR allowed "${LIMIT} - ${SIGNATURE_ROOM}")
  set(what "unsigned, leaving ${SIGNATURE_ROOM} bytes for a signature")
else()
  set(allowed ${LIMIT})
  set(what "signed (${signatureSize} bytes of signature at ${signatureAt})")
endif()
if(size GREATER allowed)
  math(EXPR over "${size} - ${allowed}")
  message(FATAL_ERROR "${FILE}: ${size} bytes, ${what}: ${over} bytes over the limit of ${allowed}")
endif()
math(EXPR spare "${allowed} - ${size}")
message(STATUS "${FILE}: ${size} bytes, ${what}; ${spare} bytes to spare")
