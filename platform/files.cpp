/*
 * Derives the program's path from GetModuleFileNameA, and its folder by cutting that path at the
 * last separator and adding one backslash.
 */
#include "platform/files.h"

#include <windows.h>

#include "package/file_names.h"
#include "package/file_ops.h"

std::string ProgramPath() {
  return package::FilledText(
      [](char* buffer, unsigned long size) { return GetModuleFileNameA(nullptr, buffer, size); });
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  if (path.empty()) return {};
  return path.substr(0, file_names::FindLastSeparator(path)) + "\\";
}
