// A self-registering library that needs cvprobe.dll, as a media filter needs
// the libraries it is built on. Registering it sets VUR2_PROBE_REGISTERED.
#include <windows.h>

extern "C" __declspec(dllimport) int ProbeDependency();

STDAPI DllRegisterServer() {
  SetEnvironmentVariableA("VUR2_PROBE_REGISTERED", "1");
  return ProbeDependency() == 42 ? S_OK : E_FAIL;
}

STDAPI DllUnregisterServer() { return S_OK; }
