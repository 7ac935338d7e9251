#include "platform/libraries.h"

#include <windows.h>

namespace win {

namespace {

// The search flags arrived with an update of Windows 7; without it they are
// refused, and the older way (no current folder, the library's own folder
// first) is the best there is.
bool SearchFlagsSupported() {
  static const bool supported =
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories") != nullptr;
  return supported;
}

}  // namespace

void RestrictLibrarySearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The current folder leaves the search in either case.
  SetDllDirectoryA("");
}

Module LoadLibraryFrom(const std::string& fullPath) {
  const DWORD flags = SearchFlagsSupported() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                                             : LOAD_WITH_ALTERED_SEARCH_PATH;
  return Module(LoadLibraryExA(fullPath.c_str(), nullptr, flags));
}

}  // namespace win
