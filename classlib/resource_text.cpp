/*
 * Finds the RCDATA resource `id` in the application's module, or in the executable when the
 * application has no instance handle, and copies its bytes into a string.
 */
#include "classlib/resource_text.h"

#include <windows.h>

#include "classlib/application.h"
#include "platform/exceptions.h"

std::string LoadTextResource(int id) {
  HMODULE module = Application().Instance() ? Application().Instance() : GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_RCDATA));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) throw Exception("A text resource of the program is missing.");
  return std::string(static_cast<const char*>(bytes), SizeofResource(module, found));
}
