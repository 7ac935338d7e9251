// A DLL named like the unzip engine that only makes itself known: loaded into
// a process, it sets the environment variable VUR2_PLANTED_ENGINE. It stands
// for a file someone placed in the current folder or on the PATH.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableA("VUR2_PLANTED_ENGINE", "loaded");
  return TRUE;
}
