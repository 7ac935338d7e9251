# The portable format code of the install package: hidden texts, item
# records, payload items and the ZIP writer, and the generated header of
# hidden texts (made from the package settings, cmake/PackageSecrets.cmake).

add_library(vur2_format STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hidden_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidden_text_making.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parallel_decipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_item_making.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reproducible_hidden_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_writer.cpp)
# Payload items decipher on worker threads.
find_package(Threads REQUIRED)
target_link_libraries(vur2_format PUBLIC cryptopp vur2_files Threads::Threads PRIVATE minizip)
target_compile_options(vur2_format PRIVATE -Wall -Wextra -Wpedantic)

# For the setup program only: the library's templates that would otherwise
# pull its public-key code in (see crypto_instances.cpp). A program that needs
# that code anyway (the packaging tool's random salts) must not link this.
if(WIN32)
  add_library(vur2_crypto_instances OBJECT ${CMAKE_CURRENT_LIST_DIR}/crypto_instances.cpp)
  target_link_libraries(vur2_crypto_instances PRIVATE cryptopp)
  # For the shipped programs (the setup program and the unzip engine): see plain_terminate.cpp.
  add_library(vur2_plain_terminate OBJECT ${CMAKE_CURRENT_LIST_DIR}/plain_terminate.cpp)
endif()

# hidden_texts.h: the program's hidden texts, made afresh by the packaging
# tool whenever the settings or the tool change. In the Windows tree the tool
# runs under Wine.
set(VUR2_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${VUR2_GENERATED_DIR}")
add_custom_command(
  OUTPUT "${VUR2_GENERATED_DIR}/hidden_texts.h"
  COMMAND cvppack texts --secrets "${VUR2_PACKAGE_SECRETS}" --out "${VUR2_GENERATED_DIR}/hidden_texts.h"
  DEPENDS cvppack "${VUR2_PACKAGE_SECRETS}"
  COMMENT "Making the hidden texts"
  VERBATIM)
add_custom_target(vur2_hidden_texts_header DEPENDS "${VUR2_GENERATED_DIR}/hidden_texts.h")

add_library(vur2_hidden_texts INTERFACE)
target_include_directories(vur2_hidden_texts INTERFACE "${VUR2_GENERATED_DIR}")
add_dependencies(vur2_hidden_texts vur2_hidden_texts_header)

# DecipherText under the built-in text passphrase, and on Windows the
# program's DecipherItemFile.
add_library(vur2_texts STATIC ${CMAKE_CURRENT_LIST_DIR}/program_texts.cpp)
target_link_libraries(vur2_texts PUBLIC vur2_format PRIVATE vur2_hidden_texts)
target_compile_options(vur2_texts PRIVATE -Wall -Wextra -Wpedantic)
