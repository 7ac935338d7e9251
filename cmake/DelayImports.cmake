# The system libraries that setup.exe and UnzDll.dll load on first use
# instead of at their start.
#
# The setup program runs elevated, often from a downloads folder that a web
# page can drop files into. Every library named in an image's import table
# loads, and runs its entry point, before the program's first line, from
# wherever the loader's search finds it first: Windows takes its known
# libraries from the system folder, but any other one, and any one that a
# library loaded then needs in turn, is looked for beside the program first.
# So the two programs import only what the C runtime calls before WinMain,
# kernel32 and msvcrt (both among the system's known libraries), and every
# other system library through a delay-import library: it loads on the first
# call of one of its functions, after WinMain has limited the library search to
# the system folder (win::RestrictLibrarySearch), and what it needs in turn
# loads under the same limit.
#
# cmake/delay-imports/<name>.def lists the functions the programs call, with
# their stdcall suffixes; dlltool makes lib<name>.a from it in one folder of
# the build. vur2_delay_imports(<target>) puts that folder first in the
# target's library search, so that every -l<name> of its link, the compiler's
# own defaults included, takes the delay-import library: a function missing
# from its .def fails the link. The check of the shipped images (tests/shipped)
# finds any library that comes back into an import table another way.
#
# The linker drops, from a member of an import library, a code section whose
# own symbol nothing refers to: for a plain import that section is only a jump
# through the import slot, which code that calls through the slot itself (the
# system's headers declare their functions so) does not need. In a
# delay-import library the same section also holds the stub that the slot
# points at until the first call, and the slot would point at nothing. Renamed
# to .text$delay and marked as data, the sections escape that rule; the linker
# still places them with the program's code by their name.
if(NOT CMAKE_DLLTOOL OR NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "No dlltool or objcopy: the toolchain's binutils make the delay-import libraries")
endif()

set(VUR2_DELAY_IMPORTS advapi32 comctl32 gdi32 ole32 shell32 user32)
set(VUR2_DELAY_IMPORTS_FOLDER "${CMAKE_BINARY_DIR}/delay-imports")
set(VUR2_DELAY_IMPORT_LIBRARIES "")
file(MAKE_DIRECTORY "${VUR2_DELAY_IMPORTS_FOLDER}")
foreach(_name IN LISTS VUR2_DELAY_IMPORTS)
  set(_def "${CMAKE_CURRENT_LIST_DIR}/delay-imports/${_name}.def")
  set(_library "${VUR2_DELAY_IMPORTS_FOLDER}/lib${_name}.a")
  # Made in its folder under a relative name: the names of the library's
  # internal symbols come from it.
  add_custom_command(OUTPUT "${_library}"
    COMMAND "${CMAKE_DLLTOOL}" --kill-at --input-def "${_def}" --output-delaylib "lib${_name}.a"
    COMMAND "${CMAKE_OBJCOPY}" "--rename-section" ".text=.text$delay,alloc,load,readonly,data,contents"
            "lib${_name}.a"
    DEPENDS "${_def}"
    WORKING_DIRECTORY "${VUR2_DELAY_IMPORTS_FOLDER}"
    COMMENT "Delay-import library of ${_name}"
    VERBATIM)
  list(APPEND VUR2_DELAY_IMPORT_LIBRARIES "${_library}")
endforeach()
add_custom_target(vur2_delay_import_libraries DEPENDS ${VUR2_DELAY_IMPORT_LIBRARIES})

# The DLL names of the libraries loaded on first use, as their .def files give
# them, for the tests that plant libraries under those names.
set(VUR2_DELAY_IMPORT_DLLS "")
foreach(_name IN LISTS VUR2_DELAY_IMPORTS)
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/delay-imports/${_name}.def" _library_line REGEX "^LIBRARY ")
  string(REGEX REPLACE "^LIBRARY +" "" _dll "${_library_line}")
  list(APPEND VUR2_DELAY_IMPORT_DLLS "${_dll}")
endforeach()

# The linker lays out the import tables in the order of the paths of the
# libraries their pieces come from, so the folder is named to it relative to
# the build folder, where Ninja runs the link: the order, and the image, are
# then the same wherever the build runs (scripts/check-reproducible.sh).
if(NOT CMAKE_GENERATOR MATCHES "^Ninja")
  message(FATAL_ERROR "The delay-import libraries are found from the build folder, where Ninja links")
endif()
file(RELATIVE_PATH VUR2_DELAY_IMPORTS_RELATIVE "${CMAKE_BINARY_DIR}" "${VUR2_DELAY_IMPORTS_FOLDER}")

function(vur2_delay_imports target)
  target_link_options(${target} PRIVATE "-L${VUR2_DELAY_IMPORTS_RELATIVE}")
  add_dependencies(${target} vur2_delay_import_libraries)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VUR2_DELAY_IMPORT_LIBRARIES})
endfunction()
