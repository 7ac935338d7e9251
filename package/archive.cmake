# Reading the install package. `vur2_zipread` is the portable ZIP reader (the
# unzip engine and the tools use it); `vur2_archive` is the wizard's archive
# component TZipBuilder, for Windows only.
add_library(vur2_zipread STATIC zip_reader.cpp zip_reader.h)
target_include_directories(vur2_zipread PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}")
target_link_libraries(vur2_zipread PUBLIC vur2_files PRIVATE minizip)
target_compile_options(vur2_zipread PRIVATE -Wall -Wextra)

if(WIN32)
  add_library(vur2_archive STATIC zip_builder.cpp zip_builder.h "${PROJECT_SOURCE_DIR}/engine/unzdll.h")
  target_include_directories(vur2_archive PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}")
  # The class library is added after this folder; the name is resolved when
  # the build is generated.
  target_link_libraries(vur2_archive PUBLIC vur2_zipread vur2_classlib PRIVATE shell32)
  target_compile_options(vur2_archive PRIVATE -Wall -Wextra)
endif()
