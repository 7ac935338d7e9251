// Stands for a library that a media filter needs. Loading it leaves its own
// path in the environment variable VUR2_PROBE_LOADED_FROM, so that a test
// sees which copy, if any, the loader took.
#include <windows.h>

extern "C" __declspec(dllexport) int ProbeDependency() { return 42; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(self, path, MAX_PATH) > 0) SetEnvironmentVariableA("VUR2_PROBE_LOADED_FROM", path);
  }
  return TRUE;
}
