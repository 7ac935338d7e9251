# Makes the archives the archive tests read, with Info-ZIP's zip (traditional
# encryption with -P): cmake -DOUT=<folder> -DPASSWORD=<password> -P make_fixtures.cmake
# The files zipped stay in <folder>/content for comparison.
if(NOT OUT OR NOT PASSWORD)
  message(FATAL_ERROR "OUT and PASSWORD are needed")
endif()
find_program(ZIP zip REQUIRED)

set(content "${OUT}/content")
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${content}/sub/dir" "${OUT}/names")

file(WRITE "${content}/hello.txt" "Hello from the install package.\n")
# Large enough for several 64 KiB chunks, deflated or stored.
string(RANDOM LENGTH 200000 RANDOM_SEED 7 big)
file(WRITE "${content}/big.txt" "${big}")
file(WRITE "${content}/empty.txt" "")
file(WRITE "${content}/sub/dir/nested.txt" "A file stored below two folders.\n")
set(files hello.txt big.txt empty.txt sub/dir/nested.txt)

function(run_zip)
  execute_process(COMMAND "${ZIP}" -q -X -D ${ARGN} WORKING_DIRECTORY "${content}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zip ${ARGN} failed: ${rc}")
  endif()
endfunction()

run_zip(-0 -P "${PASSWORD}" "${OUT}/stored.zip" ${files})
run_zip(-9 -P "${PASSWORD}" "${OUT}/deflated.zip" ${files})
run_zip("${OUT}/plain.zip" ${files})
# Written to a pipe, zip cannot seek back: the entries get data descriptors,
# and the password check byte comes from the time instead of the CRC.
execute_process(COMMAND "${ZIP}" -q -X -D -P "${PASSWORD}" - hello.txt big.txt
                COMMAND cat
                WORKING_DIRECTORY "${content}" OUTPUT_FILE "${OUT}/streamed.zip" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip to a pipe failed: ${rc}")
endif()

# Entries named Z, ZZ, ... ZZZZZZZZ, which the tests rename byte for byte into
# names a file system should not receive.
set(names)
foreach(length RANGE 1 8)
  string(REPEAT "Z" ${length} name)
  file(WRITE "${OUT}/names/${name}" "entry ${name}\n")
  list(APPEND names ${name})
endforeach()
execute_process(COMMAND "${ZIP}" -q -X -D "${OUT}/names.zip" ${names}
                WORKING_DIRECTORY "${OUT}/names" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip of the names failed: ${rc}")
endif()
file(WRITE "${OUT}/stamp" "")
