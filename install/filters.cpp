// Registration of the two media filter libraries in the system folder
// through their own self-registration entry points.
#include "install/filters.h"

#include <windows.h>

#include "classlib/handles.h"
#include "classlib/libraries.h"

bool CallRegistrationEntry(const std::string& libraryPath, bool doRegister) {
  const char* entryName = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  // By full path; what the filter needs in turn comes from the system folder
  // it lies in, never from the setup program's folder or the PATH.
  win::Module library = win::LoadLibraryFrom(libraryPath);
  if (!library) return false;
  // The result of the entry point is not reported.
  // Through the generic function type, as GetProcAddress's own type differs.
  if (FARPROC address = GetProcAddress(library.get(), entryName))
    reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(address))();
  return true;
}

void RegisterFilterLibraries(const std::string& systemDir, bool doRegister) {
  for (const char* libraryName : kFilterLibraries)
    if (!CallRegistrationEntry(systemDir + libraryName, doRegister)) return;
}
