# Repacks the sample package with Info-ZIP: its entries are taken out with
# `unzip -P` and put into a new archive by `zip -P`, in install order, so that
# the install can be shown to read a package written by another ZIP program.
#   cmake -DSOURCE=cvpinst.ilb -DSECRETS=package-secrets.txt -DITEMS=items.txt -DOUTPUT=infozip.ilb -P ...
file(STRINGS "${SECRETS}" lines REGEX "^archive_password=")
string(REGEX REPLACE "^archive_password=" "" password "${lines}")
file(STRINGS "${ITEMS}" item_lines REGEX "^[a-z0-9_]+[ \t]")
set(work "${OUTPUT}.work")
file(REMOVE_RECURSE "${work}")
file(REMOVE "${OUTPUT}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND unzip -q -P "${password}" "${SOURCE}" -d "${work}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unzip could not read ${SOURCE}")
endif()
set(entries)
foreach(line IN LISTS item_lines)
  string(REGEX MATCH "^[a-z0-9_]+" item "${line}")
  list(APPEND entries "${item}.cry")
endforeach()
execute_process(COMMAND zip -q -X -P "${password}" "${OUTPUT}" ${entries}
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${work}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip could not write ${OUTPUT}")
endif()
