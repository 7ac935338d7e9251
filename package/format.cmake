# The portable format code of the install package: hidden texts, item
# records, payload items and the ZIP writer, plus the package settings that
# the packaging tool reads and the generated header of hidden texts.

set(VUR2_ITEM_FAILURE_MESSAGE
  "A file of the install package is damaged and could not be installed."
  CACHE STRING "Message shown when a payload item fails its check")
set(VUR2_COMPLETION_MESSAGE
  "Cantavia Player II PRO has been installed successfully."
  CACHE STRING "Message shown after a successful installation")
set(VUR2_INSTALL_FAILURE_MESSAGE
  "The installation failed. The files copied so far have been removed."
  CACHE STRING "Message shown after a failed installation")

# The settings file: one key=value per line, readable by its owner only. The
# packaging tool takes every secret from here, never from a command line.
set(VUR2_SECRETS_FILE "${CMAKE_BINARY_DIR}/package-secrets.txt")
foreach(_setting VUR2_TEXT_PASSPHRASE VUR2_ARCHIVE_PASSWORD VUR2_ITEM_PASSPHRASE
                 VUR2_ITEM_FAILURE_MESSAGE VUR2_COMPLETION_MESSAGE VUR2_INSTALL_FAILURE_MESSAGE)
  if("${${_setting}}" MATCHES "[\r\n]")
    message(FATAL_ERROR "${_setting} must not contain a line break")
  endif()
endforeach()
file(CONFIGURE OUTPUT "${VUR2_SECRETS_FILE}" @ONLY CONTENT [=[
text_passphrase=@VUR2_TEXT_PASSPHRASE@
archive_password=@VUR2_ARCHIVE_PASSWORD@
item_passphrase=@VUR2_ITEM_PASSPHRASE@
item_failure_message=@VUR2_ITEM_FAILURE_MESSAGE@
completion_message=@VUR2_COMPLETION_MESSAGE@
install_failure_message=@VUR2_INSTALL_FAILURE_MESSAGE@
]=])
file(CHMOD "${VUR2_SECRETS_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE)

add_library(vur2_format STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidden_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parallel_decipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_writer.cpp)
target_include_directories(vur2_format PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Payload items decipher on worker threads.
find_package(Threads REQUIRED)
target_link_libraries(vur2_format PUBLIC cryptopp Threads::Threads PRIVATE minizip)
target_compile_options(vur2_format PRIVATE -Wall -Wextra -Wpedantic)

# For the setup program only: the library's templates that would otherwise
# pull its public-key code in (see crypto_instances.cpp). A program that needs
# that code anyway (the packaging tool's random salts) must not link this.
if(WIN32)
  add_library(vur2_crypto_instances OBJECT ${CMAKE_CURRENT_LIST_DIR}/crypto_instances.cpp)
  target_link_libraries(vur2_crypto_instances PRIVATE cryptopp)
  # For the shipped programs (setup.exe, UnzDll.dll): see plain_terminate.cpp.
  add_library(vur2_plain_terminate OBJECT ${CMAKE_CURRENT_LIST_DIR}/plain_terminate.cpp)
endif()

# hidden_texts.h: the program's hidden texts, made afresh by the packaging
# tool whenever the settings or the tool change. In the Windows tree the tool
# runs under Wine.
set(VUR2_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${VUR2_GENERATED_DIR}")
add_custom_command(
  OUTPUT "${VUR2_GENERATED_DIR}/hidden_texts.h"
  COMMAND cvppack texts --secrets "${VUR2_SECRETS_FILE}" --out "${VUR2_GENERATED_DIR}/hidden_texts.h"
  DEPENDS cvppack "${VUR2_SECRETS_FILE}"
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
