// Registration of the two media filter libraries in the system folder
// through their own self-registration entry points.
#include <windows.h>

#include "form1.h"
#include "handles.h"
#include "libraries.h"

void TForm1::RegisterFilters(bool doRegister) {
  const char* entryName = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  using EntryPoint = HRESULT(STDAPICALLTYPE*)();
  // In this order; a library that does not load ends the registration, so the
  // second one is never attempted without the first.
  for (const char* libraryName : {"cvpro.ax", "cvpro2.ax"}) {
    // By full path; what the filter needs in turn comes from the system
    // folder it lies in, never from the setup program's folder or the PATH.
    win::Module library = win::LoadLibraryFrom(SystemDir + libraryName);
    if (!library) return;
    // The result of the entry point is not reported.
    // Through the generic function type, as GetProcAddress's own type differs.
    if (FARPROC address = GetProcAddress(library.get(), entryName))
      reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(address))();
  }
}
