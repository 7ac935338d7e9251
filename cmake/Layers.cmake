# Each library exports the headers of its own folder, and only those, under
# the folder's name: code writes #include "package/file_ops.h", and a target
# sees a folder's headers only when it links a library of that folder. The
# exported root holds one link, <name> -> the source folder.
function(vur2_export_headers target)
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 1)
    set(folder "${ARGV1}")
  endif()
  get_filename_component(name "${folder}" NAME)
  set(root "${PROJECT_BINARY_DIR}/exports/${name}")
  if(NOT IS_SYMLINK "${root}/${name}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${folder}" "${root}/${name}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
